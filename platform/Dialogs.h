#pragma once

#include <QString>
#include <QStringList>

#include <functional>

class QWidget;

// The open, save and folder panels and the alert sheets of the main window.
// Every panel is window-modal: the call returns at once and the answer
// arrives later through the callback, with the codes the window controller
// expects (OK 1, cancel 0, first alert button 1000, second 1001, ...).
class Dialogs {
public:
    enum Code { Cancel = 0, OK = 1, FirstButton = 1000 };

    struct FileRequest {
        QString title;
        QString prompt;       // label of the accept button; empty: the panel's own
        QString directory;    // starting folder
        QString proposedName; // file panels: the name selected at first
        QStringList types;    // extensions without dots; empty: any file
    };
    struct AlertRequest {
        QString text;
        QString informativeText;
        QStringList buttons; // the first answers FirstButton, the next FirstButton + 1, ...
    };

    // code and the chosen path (empty unless code is OK)
    using FileAnswer = std::function<void(int code, const QString& path)>;
    using AlertAnswer = std::function<void(int code)>;

    virtual ~Dialogs() = default;

    virtual void chooseOpenFile(QWidget* parent, const FileRequest& request, FileAnswer answer) = 0;
    virtual void chooseFolder(QWidget* parent, const FileRequest& request, FileAnswer answer) = 0;
    virtual void chooseSaveFile(QWidget* parent, const FileRequest& request, FileAnswer answer) = 0;
    virtual void askReplace(QWidget* parent, const AlertRequest& request, AlertAnswer answer) = 0;
};

// The one title of every alert, the message boxes' and the dialogs'. Empty
// until the application sets it; Qt then puts the application's name.
void SetAlertTitle(const QString& title);
QString AlertTitle();

// The dialogs the user interface uses: the Qt ones unless replaced.
Dialogs* GetDialogs();
// Installs `dialogs` (not owned; null restores the Qt ones); returns the previous one.
Dialogs* SetDialogs(Dialogs* dialogs);
