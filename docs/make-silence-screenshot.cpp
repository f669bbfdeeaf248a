// Opens an audio file in the main window offscreen, switches to silence
// mode with the panel's default settings and saves the window and the
// silence panel as PNGs:
// make-silence-screenshot <audio file> <window image> <panel image>.
// Run by scripts/screenshot-silence.sh.

#include "platform/UserDefaults.h"
#include "ui/GraphView.h"
#include "ui/ParvelloAppDelegate.h"
#include "ui/SilencePanelController.h"

#include <QAction>
#include <QApplication>
#include <QDir>
#include <QMainWindow>
#include <QTemporaryDir>

#include <cstdio>

int main(int argc, char** argv)
{
    QApplication app(argc, argv);
    if (argc != 4) {
        std::fprintf(stderr, "usage: %s <audio file> <window image> <panel image>\n", argv[0]);
        return 2;
    }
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
    delegate.menuSplitModeChanged(delegate.actionWithTag(ParvelloAppDelegate::TagSplitBySilence));
    GraphView* view = delegate.getGraphView();
    if (view->silenceIntervals().empty())
        std::fprintf(stderr, "no silence found in %s\n", argv[1]);
    // No time label: the pointer is elsewhere.
    view->mouseMoved(QPointF(-100, -100));
    view->setCursorPos(500);
    view->cursorTimerFire();
    QApplication::processEvents();
    bool saved = window->grab().save(QString::fromLocal8Bit(argv[2]), "PNG");
    saved = delegate.getSilencePanel()->grab().save(QString::fromLocal8Bit(argv[3]), "PNG") && saved;
    delegate.terminate();
    return saved ? 0 : 1;
}
