/*
 * Answers modal Qt dialogs in tests from a 10 ms timer. typePath and acceptAlert queue steps, and
 * on each tick step() tries to answer the front step. A step is removed only once its dialog was
 * found and answered, so a tick with no matching dialog on screen just waits for the next one.
 * Titles, folders and alert texts are recorded as each step is answered.
 */
#include "tests/ui/DialogDriver.h"

#include <QApplication>
#include <QFileDialog>
#include <QLineEdit>
#include <QMessageBox>
#include <QPushButton>
#include <QTest>

DialogDriver::DialogDriver(QWidget* window) : m_pWindow(window)
{
    m_Timer.setInterval(10);
    QObject::connect(&m_Timer, &QTimer::timeout, [this] { step(); });
    m_Timer.start();
}

void DialogDriver::typePath(const std::string& path)
{
    m_Steps.push_back(QString::fromStdString(path));
}

void DialogDriver::acceptAlert()
{
    m_Steps.push_back(std::nullopt);
}

void DialogDriver::onAlert(std::function<void(QMessageBox*)> seen)
{
    m_AlertSeen = std::move(seen);
}

void DialogDriver::step()
{
    if (m_Steps.empty())
        return;
    // A queued path means a file dialog; an empty entry means an alert.
    if (m_Steps.front())
        answerFileDialog(*m_Steps.front());
    else
        answerAlert();
}

void DialogDriver::answerFileDialog(const QString& path)
{
    QFileDialog* dialog = nullptr;
    for (QFileDialog* candidate : m_pWindow->findChildren<QFileDialog*>()) {
        if (candidate->isVisible()) {
            dialog = candidate;
            break;
        }
    }
    // Without a visible file dialog or its name field, the step stays queued for the next tick.
    auto* edit = dialog ? dialog->findChild<QLineEdit*>(QStringLiteral("fileNameEdit")) : nullptr;
    if (!edit)
        return;
    m_DialogTitles << dialog->windowTitle();
    m_Directories << dialog->directory().absolutePath();
    edit->setFocus();
    edit->setText(path);
    // The step is popped before Return is sent, so it already counts as done while the key is
    // being handled.
    m_Steps.pop_front();
    QTest::keyClick(edit, Qt::Key_Return);
}

void DialogDriver::answerAlert()
{
    // An alert of the engine's message box has no parent window: look
    // among all widgets, not the window's children only.
    QMessageBox* box = nullptr;
    for (QWidget* widget : QApplication::allWidgets()) {
        if (auto* candidate = qobject_cast<QMessageBox*>(widget); candidate && candidate->isVisible()) {
            box = candidate;
            break;
        }
    }
    if (!box)
        return;
    // Only a button with AcceptRole answers the alert; a box that has none leaves the step queued.
    for (QAbstractButton* button : box->buttons()) {
        if (box->buttonRole(button) == QMessageBox::AcceptRole) {
            // The callback sees the box before its texts are recorded and before it is clicked.
            if (m_AlertSeen)
                m_AlertSeen(box);
            m_AlertTexts << box->text();
            m_AlertTitles << box->windowTitle();
            m_Steps.pop_front();
            QTest::mouseClick(button, Qt::LeftButton);
            return;
        }
    }
}
