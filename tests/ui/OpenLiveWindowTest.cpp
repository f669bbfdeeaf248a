#include "engine/AudioFile.h"
#include "tests/support/FakePlayer.h"
#include "tests/support/Mp3TestFrames.h"
#include "tests/support/TestSupport.h"
#include "tests/ui/UiTestSupport.h"
#include "platform/ScriptedDialogs.h"
#include "ui/BackView.h"
#include "ui/GraphView.h"
#include "ui/ParvelloAppDelegate.h"

#include <QAction>
#include <QMainWindow>
#include <QMimeData>
#include <QTimer>
#include <QUrl>

#include <gtest/gtest.h>

#include <memory>

namespace {

// While the engine opens a long file the window's timers keep running (the
// busy indicator turns and the window repaints), and every road that could
// start another open or a save in the middle of it is refused: the open
// routine, File > Open, a dropped file, closing the window, Split, Crop,
// Remove and every menu command.
TEST(OpenLiveWindowTest, TimersFireWhileALongFileOpens)
{
    EnsureQtApplication();
    ScopedTempDir dir;
    ScopedFakePlayers players;
    // Thirty minutes.
    const std::string path = dir.File("long.mp3");
    ASSERT_TRUE(
        WriteFileBytes(path, RepeatAudioFrames(ReadFileBytes(FixturePath("cbr-128-stereo-notag.mp3")), 28'800'000)));

    MessageRecorder messages;
    ScriptedDialogs dialogs;
    ParvelloAppDelegate delegate;
    delegate.getWindow()->show();
    delegate.didFinishLaunching();
    const QString other = QString::fromStdString(FixturePath("vbr-stereo.mp3"));
    int firedWhileOpening = 0;
    bool otherOpenAnswered = true;
    bool closeAnswered = true;
    bool dropAnswered = true;
    int enabledCommands = -1;
    QTimer timer;
    timer.setInterval(20);
    QObject::connect(&timer, &QTimer::timeout, [&] {
        if (!delegate.isOpening())
            return;
        if (++firedWhileOpening == 1) {
            otherOpenAnswered = delegate.openFile(other, nullptr);
            closeAnswered = delegate.windowShouldClose(delegate.getWindow());
            QMimeData drop;
            drop.setUrls({QUrl::fromLocalFile(other)});
            dropAnswered = delegate.getWindow()->findChild<BackView*>()->performDrop(&drop);
            delegate.onOpenFiles();
            delegate.getGraphView()->setSelection(QPointF(1000, 2000));
            delegate.splitCrop();
            delegate.remove();
            enabledCommands = 0;
            for (QAction* action : delegate.menuActions())
                enabledCommands += action->isEnabled() ? 1 : 0;
        }
    });
    timer.start();

    ASSERT_TRUE(delegate.openFile(QString::fromStdString(path), nullptr));
    EXPECT_FALSE(delegate.isOpening());
    EXPECT_GE(firedWhileOpening, 3);
    EXPECT_FALSE(otherOpenAnswered);
    EXPECT_FALSE(closeAnswered);
    EXPECT_FALSE(dropAnswered);
    EXPECT_EQ(enabledCommands, 0);
    EXPECT_TRUE(dialogs.requests().empty());
    EXPECT_TRUE(messages.Messages().empty());
    ASSERT_TRUE(delegate.currentAudioFile());
    EXPECT_EQ(delegate.currentAudioFile()->GetInfo()->m_sPath, dir.WFile("long.mp3"));
    EXPECT_GT(delegate.currentAudioFile()->GetInfo()->m_nDuration, 29u * 60 * 1000);
    EXPECT_TRUE(delegate.getWindow()->isVisible());
    delegate.terminate();
}

} // namespace
