#include "platform/QtMessageBox.h"

#include "engine/MessageBox.h"
#include "platform/Dialogs.h"

#include <QApplication>
#include <QFontDatabase>
#include <QFontMetrics>
#include <QGridLayout>
#include <QMessageBox>
#include <QSpacerItem>
#include <QThread>

namespace {

// The title bar's icon and its three buttons, each about two lines of the
// title font wide with its spacing.
constexpr int kTitleBarButtonLines = 8;

} // namespace

void InstallQtMessageBox()
{
    SetMessageBoxHandler([](const std::wstring& text) {
        auto show = [&text] {
            QMessageBox box(QApplication::activeWindow());
            box.setIcon(QMessageBox::Warning);
            box.setWindowTitle(AlertTitle());
            box.setText(QString::fromStdWString(text));
            box.setStandardButtons(QMessageBox::Ok);
            FitAlertTitle(box);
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

int AlertTitleWidth(const QMessageBox& box)
{
    QFont font = QFontDatabase::systemFont(QFontDatabase::TitleFont);
    font.setBold(true);
    const QFontMetrics metrics(font);
    return metrics.horizontalAdvance(box.windowTitle()) + kTitleBarButtonLines * metrics.height();
}

void FitAlertTitle(QMessageBox& box)
{
    // The box sets its own fixed size from its layout each time it is
    // shown: a row of that width is what holds it open.
    auto* grid = qobject_cast<QGridLayout*>(box.layout());
    if (!grid)
        return;
    grid->addItem(new QSpacerItem(AlertTitleWidth(box), 0, QSizePolicy::Minimum, QSizePolicy::Fixed), grid->rowCount(),
                  0, 1, grid->columnCount());
}
