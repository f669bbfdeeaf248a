#pragma once

#include <QStringList>
#include <QTimer>

#include <deque>
#include <functional>
#include <optional>
#include <string>

class QMessageBox;
class QWidget;

// Answers Qt's dialogs from a timer, as a user at the keyboard would: each
// step waits until its kind of dialog is shown, whatever event loop is
// running then (an import waits for its chooser in a loop of its own).
class DialogDriver {
public:
    // Answers the file dialogs of `window` and every alert of the application.
    explicit DialogDriver(QWidget* window);

    // Types `path` over the name field of the next file dialog and presses Return.
    void typePath(const std::string& path);
    // Clicks the accepting button of the next alert.
    void acceptAlert();
    // Calls `seen` with each alert as it comes up, before it is answered.
    void onAlert(std::function<void(QMessageBox*)> seen);

    bool done() const { return m_Steps.empty(); }
    // The title of each file dialog answered.
    const QStringList& dialogTitles() const { return m_DialogTitles; }
    // The folder each file dialog showed when its path was typed.
    const QStringList& directories() const { return m_Directories; }
    // The text and the window title of each alert answered.
    const QStringList& alertTexts() const { return m_AlertTexts; }
    const QStringList& alertTitles() const { return m_AlertTitles; }

private:
    void step();
    void answerFileDialog(const QString& path);
    void answerAlert();

    QWidget* m_pWindow;
    QTimer m_Timer;
    // A path to type, or none for an alert to accept.
    std::deque<std::optional<QString>> m_Steps;
    std::function<void(QMessageBox*)> m_AlertSeen;
    QStringList m_DialogTitles;
    QStringList m_Directories;
    QStringList m_AlertTexts;
    QStringList m_AlertTitles;
};
