#pragma once

#include <QApplication>
#include <QStandardPaths>

// The one application object of a test program, made on first use; tests
// that need widgets call it first. Kept when one exists already. Settings
// then go to Qt's test locations, never to the user's.
inline QApplication* EnsureTestApp()
{
    if (auto* app = qobject_cast<QApplication*>(QCoreApplication::instance()))
        return app;
    QStandardPaths::setTestModeEnabled(true);
    static int argc = 1;
    static char name[] = "parvello-tests";
    static char* argv[] = {name, nullptr};
    static QApplication* app = new QApplication(argc, argv);
    return app;
}
