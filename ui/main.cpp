#include "platform/QtMessageBox.h"
#include "ui/ParvelloAppDelegate.h"

#include <QApplication>

int main(int argc, char** argv)
{
    QApplication app(argc, argv);
    QApplication::setApplicationName(QStringLiteral("Parvello"));
    QApplication::setApplicationDisplayName(QStringLiteral("Dravemont Parvello"));
    QApplication::setOrganizationName(QStringLiteral("Dravemont"));
    QApplication::setApplicationVersion(QStringLiteral(PARVELLO_VERSION));
    InstallQtMessageBox();
    ParvelloAppDelegate delegate;
    delegate.launch();
    return app.exec();
}
