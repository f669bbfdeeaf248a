#include "engine/AudioFile.h"
#include "tests/support/FakePlayer.h"
#include "tests/support/Mp3TestFrames.h"
#include "tests/support/TestSupport.h"
#include "tests/ui/UiTestSupport.h"
#include "ui/ParvelloAppDelegate.h"

#include <QMainWindow>
#include <QTimer>

#include <gtest/gtest.h>

#include <memory>

namespace {

// While the engine opens a long file the window's timers keep running (the
// busy indicator turns and the window repaints), and what could start
// another open in the middle of it is refused.
TEST(OpenLiveWindowTest, TimersFireWhileALongFileOpens)
{
    EnsureQtApplication();
    ScopedTempDir dir;
    ScopedFakePlayers players;
    // Thirty minutes.
    const std::string path = dir.File("long.mp3");
    ASSERT_TRUE(WriteFileBytes(
        path, RepeatAudioFrames(ReadFileBytes(FixturePath("cbr-128-stereo-notag.mp3")), 28'800'000)));

    ParvelloAppDelegate delegate;
    delegate.getWindow()->show();
    delegate.didFinishLaunching();
    int firedWhileOpening = 0;
    bool otherOpenAnswered = true;
    bool closeAnswered = true;
    QTimer timer;
    timer.setInterval(20);
    QObject::connect(&timer, &QTimer::timeout, [&] {
        if (!delegate.isOpening())
            return;
        if (++firedWhileOpening == 1) {
            otherOpenAnswered =
                delegate.openFile(QString::fromStdString(FixturePath("vbr-stereo.mp3")), nullptr);
            closeAnswered = delegate.windowShouldClose(delegate.getWindow());
        }
    });
    timer.start();

    ASSERT_TRUE(delegate.openFile(QString::fromStdString(path), nullptr));
    EXPECT_FALSE(delegate.isOpening());
    EXPECT_GE(firedWhileOpening, 3);
    EXPECT_FALSE(otherOpenAnswered);
    EXPECT_FALSE(closeAnswered);
    ASSERT_TRUE(delegate.currentAudioFile());
    EXPECT_EQ(delegate.currentAudioFile()->GetInfo()->m_sPath, dir.WFile("long.mp3"));
    EXPECT_GT(delegate.currentAudioFile()->GetInfo()->m_nDuration, 29u * 60 * 1000);
    EXPECT_TRUE(delegate.getWindow()->isVisible());
    delegate.terminate();
}

} // namespace
