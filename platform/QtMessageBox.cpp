#include "platform/QtMessageBox.h"

#include "engine/MessageBox.h"
#include "platform/Dialogs.h"

#include <QApplication>
#include <QMessageBox>
#include <QThread>

void InstallQtMessageBox()
{
    SetMessageBoxHandler([](const std::wstring& text) {
        auto show = [&text] {
            QMessageBox box(QApplication::activeWindow());
            box.setIcon(QMessageBox::Warning);
            box.setWindowTitle(AlertTitle());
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
