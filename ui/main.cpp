/*
 * Creates the Qt application, sets its names, installs the message box, launches the delegate and
 * runs the event loop until quit.
 */
#include "platform/QtMessageBox.h"
#include "ui/ApplicationNames.h"
#include "ui/ParvelloAppDelegate.h"

#include <QApplication>

int main(int argc, char** argv)
{
    QApplication app(argc, argv);
    SetApplicationNames();
    InstallQtMessageBox();
    ParvelloAppDelegate delegate;
    delegate.launch();
    return app.exec();
}
