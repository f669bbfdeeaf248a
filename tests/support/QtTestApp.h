#pragma once

#include <QApplication>

// The one application object of a test program, made on first use; tests
// that need widgets call it first. Kept when one exists already.
inline QApplication* EnsureTestApp()
{
    if (auto* app = qobject_cast<QApplication*>(QCoreApplication::instance()))
        return app;
    static int argc = 1;
    static char name[] = "parvello-tests";
    static char* argv[] = {name, nullptr};
    static QApplication* app = new QApplication(argc, argv);
    return app;
}
