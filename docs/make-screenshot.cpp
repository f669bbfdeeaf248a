// Opens an audio file in the main window offscreen and saves the window as
// a PNG: make-screenshot <audio file> <image>. Run by scripts/screenshot.sh.

#include "platform/UserDefaults.h"
#include "ui/GraphView.h"
#include "ui/ParvelloAppDelegate.h"

#include <QApplication>
#include <QDir>
#include <QMainWindow>
#include <QTemporaryDir>

#include <cstdio>

int main(int argc, char** argv)
{
    QApplication app(argc, argv);
    if (argc != 3) {
        std::fprintf(stderr, "usage: %s <audio file> <image>\n", argv[0]);
        return 2;
    }
    // A fresh set of defaults: the window as a new user first sees it.
    QTemporaryDir defaults;
    UserDefaults::useFile(QDir(defaults.path()).filePath(QStringLiteral("defaults.ini")));

    ParvelloAppDelegate delegate;
    QMainWindow* window = delegate.getWindow();
    window->resize(960, 400);
    window->show();
    delegate.didFinishLaunching();
    if (!delegate.openFile(QString::fromLocal8Bit(argv[1]), nullptr)) {
        std::fprintf(stderr, "cannot open %s\n", argv[1]);
        return 1;
    }
    GraphView* view = delegate.getGraphView();
    // A selection, the cursor and the time label, as while working.
    view->setSelection(QPointF(9000, 4000));
    view->setCursorPos(6000);
    view->cursorTimerFire();
    view->mouseMoved(QPointF(420, 120));
    delegate.recalcFadeEffects();
    QApplication::processEvents();
    const bool saved = window->grab().save(QString::fromLocal8Bit(argv[2]), "PNG");
    delegate.terminate();
    return saved ? 0 : 1;
}
