#include "platform/QtMessageBox.h"

#include "engine/MessageBox.h"

#include <QApplication>
#include <QMessageBox>

void InstallQtMessageBox(const QString& title)
{
    SetMessageBoxHandler([title](const std::wstring& text) {
        QMessageBox box(QApplication::activeWindow());
        box.setIcon(QMessageBox::Warning);
        box.setWindowTitle(title);
        box.setText(QString::fromStdWString(text));
        box.setStandardButtons(QMessageBox::Ok);
        box.exec();
    });
}
