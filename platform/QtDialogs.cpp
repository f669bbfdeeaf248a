#include "platform/QtDialogs.h"

#include <QCoreApplication>
#include <QDir>
#include <QFileDialog>
#include <QMessageBox>
#include <QPointer>
#include <QPushButton>

#include <utility>

namespace {

QString NameFilter(const QStringList& types)
{
    if (types.isEmpty())
        return {};
    QStringList patterns;
    for (const QString& type : types)
        patterns << QStringLiteral("*.") + type;
    return patterns.join(QLatin1Char(' '));
}

// Acts on a dialog's answer once the dialog has finished and is gone. The
// answer's work may run an event loop (an open, a message box); inside the
// dialog's own finished signal that loop would delete the dialog while
// QDialog::done and its completer's event filter are still on the stack.
// The call is dropped when `context` (the dialog's parent) goes first.
void AnswerWhenGone(QObject* context, QDialog* dialog, std::function<void()> act)
{
    QPointer<QDialog> guard(dialog);
    QMetaObject::invokeMethod(
        context ? context : QCoreApplication::instance(),
        [guard, act = std::move(act)] {
            delete guard.data();
            act();
        },
        Qt::QueuedConnection);
}

// Qt's own dialog everywhere, so that what runs is what the tests drive.
void RunFileDialog(QFileDialog* dialog, const Dialogs::FileRequest& request, Dialogs::FileAnswer answer)
{
    dialog->setOption(QFileDialog::DontUseNativeDialog);
    dialog->setWindowModality(Qt::WindowModal);
    if (!request.title.isEmpty())
        dialog->setWindowTitle(request.title);
    if (!request.prompt.isEmpty())
        dialog->setLabelText(QFileDialog::Accept, request.prompt);
    dialog->setDirectory(request.directory.isEmpty() ? QDir::homePath() : request.directory);
    const QString filter = NameFilter(request.types);
    if (!filter.isEmpty())
        dialog->setNameFilter(filter);
    QObject::connect(dialog, &QDialog::finished, dialog, [dialog, answer](int result) {
        const QStringList files = dialog->selectedFiles();
        const bool chosen = result == QDialog::Accepted && !files.isEmpty();
        const QString path = chosen ? files.first() : QString();
        AnswerWhenGone(dialog->parent(), dialog,
                       [answer, chosen, path] { answer(chosen ? Dialogs::OK : Dialogs::Cancel, path); });
    });
    dialog->open();
}

} // namespace

void QtDialogs::chooseOpenFile(QWidget* parent, const FileRequest& request, FileAnswer answer)
{
    auto* dialog = new QFileDialog(parent);
    dialog->setFileMode(QFileDialog::ExistingFile);
    dialog->setAcceptMode(QFileDialog::AcceptOpen);
    if (!request.proposedName.isEmpty())
        dialog->selectFile(request.proposedName);
    RunFileDialog(dialog, request, std::move(answer));
}

void QtDialogs::chooseFolder(QWidget* parent, const FileRequest& request, FileAnswer answer)
{
    auto* dialog = new QFileDialog(parent);
    dialog->setFileMode(QFileDialog::Directory);
    dialog->setOption(QFileDialog::ShowDirsOnly);
    dialog->setAcceptMode(QFileDialog::AcceptOpen);
    RunFileDialog(dialog, request, std::move(answer));
}

void QtDialogs::chooseSaveFile(QWidget* parent, const FileRequest& request, FileAnswer answer)
{
    auto* dialog = new QFileDialog(parent);
    dialog->setFileMode(QFileDialog::AnyFile);
    dialog->setAcceptMode(QFileDialog::AcceptSave);
    if (!request.types.isEmpty())
        dialog->setDefaultSuffix(request.types.first());
    dialog->selectFile(request.proposedName);
    RunFileDialog(dialog, request, std::move(answer));
}

void QtDialogs::askReplace(QWidget* parent, const AlertRequest& request, AlertAnswer answer)
{
    auto* box = new QMessageBox(parent);
    box->setWindowModality(Qt::WindowModal);
    box->setWindowTitle(AlertTitle());
    box->setIcon(QMessageBox::Warning);
    box->setText(request.text);
    box->setInformativeText(request.informativeText);
    QList<QAbstractButton*> buttons;
    for (const QString& title : request.buttons)
        buttons << box->addButton(title, buttons.isEmpty() ? QMessageBox::AcceptRole : QMessageBox::RejectRole);
    QObject::connect(box, &QMessageBox::finished, box, [box, buttons, answer](int) {
        const int index = static_cast<int>(buttons.indexOf(box->clickedButton()));
        // Escape or the close box answers as the last button does.
        const int code = Dialogs::FirstButton + (index >= 0 ? index : static_cast<int>(buttons.size()) - 1);
        AnswerWhenGone(box->parent(), box, [answer, code] { answer(code); });
    });
    box->open();
}
