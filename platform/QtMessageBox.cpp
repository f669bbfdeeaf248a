#include "platform/QtMessageBox.h"

#include "engine/MessageBox.h"

#include <QApplication>
#include <QMessageBox>
#include <QThread>

void InstallQtMessageBox(const QString& title)
{
    SetMessageBoxHandler([title](const std::wstring& text) {
        auto show = [&title, &text] {
            QMessageBox box(QApplication::activeWindow());
            box.setIcon(QMessageBox::Warning);
            box.setWindowTitle(title);
            box.setText(QString::fromStdWString(text));
            box.setStandardButtons(QMessageBox::Ok);
            box.exec();
        };
        // The engine opens files on a thread of its own; widgets live on the
        // application's thread, which waits on its event loop meanwhile.
        QCoreApplication* app = QCoreApplication::instance();
        if (app && QThread::currentThread() != app->thread())
            QMetaObject::invokeMethod(app, show, Qt::BlockingQueuedConnection);
        else
            show();
    });
}
