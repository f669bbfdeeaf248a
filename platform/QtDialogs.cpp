#include "platform/QtDialogs.h"

#include <QDir>
#include <QFileDialog>
#include <QMessageBox>
#include <QPushButton>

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

// The dialog deletes itself once answered; the answer runs after it is hidden.
void RunFileDialog(QFileDialog* dialog, const Dialogs::FileRequest& request,
                   Dialogs::FileAnswer answer)
{
    dialog->setAttribute(Qt::WA_DeleteOnClose);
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
        if (result == QDialog::Accepted && !files.isEmpty())
            answer(Dialogs::OK, files.first());
        else
            answer(Dialogs::Cancel, QString());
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
    box->setAttribute(Qt::WA_DeleteOnClose);
    box->setWindowModality(Qt::WindowModal);
    box->setIcon(QMessageBox::Warning);
    box->setText(request.text);
    box->setInformativeText(request.informativeText);
    QList<QAbstractButton*> buttons;
    for (const QString& title : request.buttons)
        buttons << box->addButton(title, buttons.isEmpty() ? QMessageBox::AcceptRole
                                                           : QMessageBox::RejectRole);
    QObject::connect(box, &QMessageBox::finished, box, [box, buttons, answer](int) {
        const int index = static_cast<int>(buttons.indexOf(box->clickedButton()));
        // Escape or the close box answers as the last button does.
        answer(Dialogs::FirstButton + (index >= 0 ? index : static_cast<int>(buttons.size()) - 1));
    });
    box->open();
}
