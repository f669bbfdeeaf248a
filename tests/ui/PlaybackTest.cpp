#include "ui/ParvelloAppDelegate.h"

#include "engine/AudioFile.h"
#include "engine/GraphController.h"
#include "platform/PlatformPlayer.h"
#include "tests/support/FakePlayer.h"
#include "tests/support/QtTestApp.h"
#include "tests/support/TestSupport.h"
#include "ui/GraphView.h"

#include <QAction>
#include <QApplication>
#include <QPushButton>
#include <QSlider>
#include <QTimer>

#include <gtest/gtest.h>

#include <algorithm>
#include <chrono>
#include <memory>

namespace {

class PlaybackTest : public ::testing::Test {
protected:
    void SetUp() override
    {
        m_pDelegate = std::make_unique<ParvelloAppDelegate>();
        m_pDelegate->didFinishLaunching();
        m_sFile = FixturePath("long-mono-32.mp3");
    }

    void TearDown() override
    {
        // Closes the document, which the engine would otherwise keep open.
        m_pDelegate->terminate();
        m_pDelegate.reset();
    }

    bool Open() { return m_pDelegate->openFile(QString::fromStdString(m_sFile), nullptr); }
    GraphView* View() const { return m_pDelegate->getGraphView(); }
    FakePlayerScript& Player() { return m_Fake.Script(); }
    QString ButtonImage() const { return m_pDelegate->getPlayButton()->property("image").toString(); }
    QString ButtonAlternate() const { return m_pDelegate->getPlayButton()->property("alternateImage").toString(); }
    QString PlayItemTitle() const
    {
        QAction* item = m_pDelegate->actionWithTag(ParvelloAppDelegate::TagPlay);
        m_pDelegate->validateMenuItem(item);
        return item->text();
    }
    // Running playback timers of the window controller.
    int RunningTicks() const
    {
        int n = 0;
        for (QTimer* t : m_pDelegate->findChildren<QTimer*>())
            n += t->isActive() && t->interval() == 100 ? 1 : 0;
        return n;
    }
    Multiplicator* Envelope() const
    {
        return m_pDelegate->currentAudioFile()->GetGraphController()->GetMultiplicator();
    }
    void SetSlider(double volume)
    {
        QSlider* slider = m_pDelegate->getVolume();
        slider->setValue(slider->minimum() + static_cast<int>(volume * (slider->maximum() - slider->minimum())));
    }

    QApplication* m_pApp = EnsureTestApp();
    ScopedTempDir m_Dir;
    ScopedFakePlayers m_Fake;
    std::unique_ptr<ParvelloAppDelegate> m_pDelegate;
    std::string m_sFile;
};

TEST_F(PlaybackTest, PlayStartsAtTheCursorAndStopsAgain)
{
    ASSERT_TRUE(Open());
    EXPECT_EQ(ButtonImage(), "play.png");
    EXPECT_EQ(ButtonAlternate(), "play_pressed.png");
    EXPECT_EQ(PlayItemTitle(), "Play");
    View()->setCursorPos(12345);
    Player().seekShortfall = 0.2;

    m_pDelegate->play();
    ASSERT_EQ(Player().opened, std::vector<std::string>{m_sFile});
    EXPECT_TRUE(m_pDelegate->isPlaying());
    EXPECT_EQ(Player().playCalls, 1);
    // Loaded at 0, then sent to the cursor, and silent until it gets there.
    EXPECT_EQ(Player().timesSet, (std::vector<double>{0.0, 12.345}));
    EXPECT_FLOAT_EQ(Player().volume, 0.0f);
    EXPECT_FALSE(View()->cursorBlinks());
    EXPECT_EQ(ButtonImage(), "stop.png");
    EXPECT_EQ(ButtonAlternate(), "stop_pressed.png");
    EXPECT_EQ(RunningTicks(), 1);
    EXPECT_EQ(PlayItemTitle(), "Stop");

    // Play again while playing: stop; the player stays loaded.
    m_pDelegate->play();
    EXPECT_FALSE(m_pDelegate->isPlaying());
    EXPECT_EQ(Player().alive, 1);
    EXPECT_TRUE(View()->cursorBlinks());
    EXPECT_EQ(ButtonImage(), "play.png");
    EXPECT_EQ(ButtonAlternate(), "play_pressed.png");
    EXPECT_EQ(RunningTicks(), 0);
    EXPECT_EQ(PlayItemTitle(), "Play");
}

// A player that stands at the cursor once placed (an exact seek) starts at
// its volume, not at the first tick: nothing it sounds is muted, and the
// first tick does not seek again.
TEST_F(PlaybackTest, APlayerAtTheCursorSoundsAsPlayReturns)
{
    ASSERT_TRUE(Open());
    Envelope()->AddFragment(10000, 5000, -40.0, -40.0);
    const struct {
        int cursor;
        double slider;
        double landsAt; // where the player's seek lands, in s
        float volume;   // as Play starts it, and right after
    } cases[] = {
        {12345, 0.5, 12.345, 0.005f},                        // in the fade
        {12345, 0.5, 12.3449, 0.005f},                       // its time truncates to the millisecond before
        {20000, 0.5, 20.0, 0.5f},      {-1, 1.0, 0.0, 1.0f}, // no cursor: the start
        {20000, 0.5, 19.99, 0.0f},                           // short of the cursor: it waits
        {20000, 0.5, 19.998, 0.0f},
    };
    for (const auto& c : cases) {
        SetSlider(c.slider);
        View()->setCursorPos(c.cursor);
        const double asked = std::max(c.cursor, 0) / 1000.0;
        Player().seekShortfall = asked - c.landsAt;
        const size_t volumes = Player().volumesSet.size();
        m_pDelegate->play();
        ASSERT_TRUE(m_pDelegate->isPlaying()) << c.cursor;
        // Muted before it was placed; then, at the cursor, sounding as it starts.
        ASSERT_GT(Player().volumesSet.size(), volumes) << c.cursor;
        EXPECT_FLOAT_EQ(Player().volumesSet[volumes], 0.0f) << c.cursor;
        EXPECT_NEAR(Player().volumeAtPlay, c.volume, 1e-6) << c.cursor << " landing at " << c.landsAt;
        EXPECT_NEAR(Player().volume, c.volume, 1e-6) << c.cursor << " landing at " << c.landsAt;

        const size_t seeks = Player().timesSet.size();
        m_pDelegate->cursorTimerFire();
        EXPECT_EQ(Player().timesSet.size(), seeks + (c.volume == 0.0f ? 1 : 0)) << c.cursor;
        m_pDelegate->play();
        ASSERT_FALSE(m_pDelegate->isPlaying());
    }
}

TEST_F(PlaybackTest, WithoutACursorPlaybackStartsAtTheBeginning)
{
    ASSERT_TRUE(Open());
    View()->setCursorPos(-1);
    m_pDelegate->play();
    EXPECT_EQ(Player().timesSet, (std::vector<double>{0.0, 0.0}));
}

TEST_F(PlaybackTest, NothingHappensWithoutAFileOrAPlayableOne)
{
    m_pDelegate->play();
    EXPECT_TRUE(Player().opened.empty());

    // The file opens, its player does not; Play tries once more.
    Player().failOpen = true;
    ASSERT_TRUE(Open());
    EXPECT_EQ(Player().opened.size(), 1u);
    m_pDelegate->play();
    EXPECT_EQ(Player().opened.size(), 2u);
    EXPECT_FALSE(m_pDelegate->isPlaying());
    EXPECT_EQ(ButtonImage(), "play.png");
    EXPECT_TRUE(View()->cursorBlinks());
    EXPECT_EQ(RunningTicks(), 0);
}

// The first ticks that find the player still before the cursor seek again
// and stay silent; the first at or past it moves the cursor and sounds.
TEST_F(PlaybackTest, TicksWaitForThePlayerToReachTheCursor)
{
    ASSERT_TRUE(Open());
    SetSlider(0.5);
    Envelope()->AddFragment(29000, 2000, -40.0, -40.0);
    View()->setCursorPos(30000);
    Player().seekShortfall = 0.1;
    m_pDelegate->play();
    EXPECT_FLOAT_EQ(Player().volume, 0.0f);

    Player().time = 29.9;
    m_pDelegate->cursorTimerFire();
    ASSERT_FALSE(Player().timesSet.empty());
    EXPECT_DOUBLE_EQ(Player().timesSet.back(), 30.0);
    EXPECT_EQ(Player().timesSet.size(), 3u);
    EXPECT_FLOAT_EQ(Player().volume, 0.0f);
    EXPECT_EQ(View()->cursorPos(), 30000);

    Player().time = 30.0;
    m_pDelegate->cursorTimerFire();
    EXPECT_EQ(Player().timesSet.size(), 3u);
    EXPECT_EQ(View()->cursorPos(), 30000);
    EXPECT_NEAR(Player().volume, 0.005, 1e-6);

    // Waiting is over: the cursor follows, wherever the player is.
    Player().time = 31.2349;
    m_pDelegate->cursorTimerFire();
    EXPECT_EQ(View()->cursorPos(), 31234);
    EXPECT_NEAR(Player().volume, 0.5, 1e-6);
    Player().time = 29.5;
    m_pDelegate->cursorTimerFire();
    EXPECT_EQ(View()->cursorPos(), 29500);
    EXPECT_EQ(Player().timesSet.size(), 3u);
}

TEST_F(PlaybackTest, TheEndOfTheFileStopsAtTheNextTick)
{
    ASSERT_TRUE(Open());
    m_pDelegate->play();
    Player().playing = false;
    m_pDelegate->cursorTimerFire();
    EXPECT_EQ(ButtonImage(), "play.png");
    EXPECT_TRUE(View()->cursorBlinks());
    EXPECT_EQ(RunningTicks(), 0);
    EXPECT_EQ(Player().alive, 1);
    EXPECT_EQ(PlayItemTitle(), "Play");
}

TEST_F(PlaybackTest, VolumeIsTheSliderTimesTheFadeEnvelope)
{
    ASSERT_TRUE(Open());
    Envelope()->AddFragment(0, 5000, -40.0, -40.0);
    Envelope()->AddFragment(10000, 5000, 20.0, 20.0);
    EXPECT_DOUBLE_EQ(m_pDelegate->multiplierForPosition(-5), 1.0);
    EXPECT_NEAR(m_pDelegate->multiplierForPosition(1000), 0.01, 1e-12);
    EXPECT_DOUBLE_EQ(m_pDelegate->multiplierForPosition(7000), 1.0);
    EXPECT_NEAR(m_pDelegate->multiplierForPosition(12000), 10.0, 1e-9);

    View()->setCursorPos(-1);
    m_pDelegate->play();
    const struct {
        double slider;
        double seconds;
        float volume;
    } cases[] = {
        {0.5, 1.0, 0.005f}, // -40 dB
        {0.5, 7.0, 0.5f},   // no fade here
        {1.0, 12.0, 1.0f},  // +20 dB, limited to 1
        {0.0, 12.0, 0.0f},
    };
    for (const auto& c : cases) {
        SetSlider(c.slider);
        Player().time = c.seconds;
        m_pDelegate->cursorTimerFire();
        EXPECT_NEAR(Player().volume, c.volume, 1e-6) << c.slider << " at " << c.seconds;
    }
}

TEST_F(PlaybackTest, SliderSoundsAtOnceEvenWhileWaiting)
{
    ASSERT_TRUE(Open());
    Envelope()->AddFragment(0, 5000, -40.0, -40.0);
    View()->setCursorPos(3000);
    Player().seekShortfall = 0.5;
    m_pDelegate->play();
    EXPECT_FLOAT_EQ(Player().volume, 0.0f);
    SetSlider(0.5);
    EXPECT_NEAR(Player().volume, 0.005, 1e-6);

    // Not playing: the slider alone.
    m_pDelegate->stopPlay();
    SetSlider(1.0);
    EXPECT_FLOAT_EQ(Player().volume, 1.0f);
}

TEST_F(PlaybackTest, MovingTheCursorWhilePlayingSeeks)
{
    ASSERT_TRUE(Open());
    // Loaded at 0; not playing, so no seek.
    m_pDelegate->cursorPosChanged();
    EXPECT_EQ(Player().timesSet, std::vector<double>{0.0});

    m_pDelegate->play();
    View()->setCursorPos(4321);
    m_pDelegate->cursorPosChanged();
    ASSERT_FALSE(Player().timesSet.empty());
    EXPECT_DOUBLE_EQ(Player().timesSet.back(), 4.321);
}

TEST_F(PlaybackTest, ClosingTheFileStopsPlayback)
{
    ASSERT_TRUE(Open());
    m_pDelegate->play();
    m_pDelegate->closeFile();
    EXPECT_FALSE(m_pDelegate->isPlaying());
    EXPECT_EQ(Player().alive, 0);
    EXPECT_EQ(ButtonImage(), "play.png");
    EXPECT_EQ(RunningTicks(), 0);
    // A tick that still arrives finds no file.
    m_pDelegate->cursorTimerFire();
    EXPECT_EQ(ButtonImage(), "play.png");
}

// The player is loaded once, when the document opens, with the engine's
// frame table, and kept: Play neither opens the file again nor has it scanned.
TEST_F(PlaybackTest, ThePlayerIsLoadedOnceWithTheFrameTable)
{
    ASSERT_TRUE(Open());
    ASSERT_EQ(Player().opened, std::vector<std::string>{m_sFile});
    EXPECT_EQ(Player().alive, 1);
    ASSERT_EQ(Player().frameTables.size(), 1u);
    const FileInfoStruct* info = m_pDelegate->currentAudioFile()->GetInfo();
    EXPECT_EQ(Player().frameTables[0].size(), info->m_nFrameCount);
    EXPECT_EQ(Player().frameTables[0].front(), info->m_nDataOffset);

    for (int i = 0; i < 3; ++i) {
        View()->setCursorPos(1000 * i);
        m_pDelegate->play();
        EXPECT_TRUE(m_pDelegate->isPlaying());
        m_pDelegate->play();
        EXPECT_FALSE(m_pDelegate->isPlaying());
    }
    EXPECT_EQ(Player().opened.size(), 1u);
    EXPECT_EQ(Player().playCalls, 3);
    EXPECT_EQ(Player().alive, 1);

    m_pDelegate->closeFile();
    EXPECT_EQ(Player().alive, 0);
}

// The real player under SDL's dummy driver: the timer moves the cursor from
// where playback started.
TEST(PlaybackWithSoundTest, TheCursorFollowsThePlayer)
{
    EnsureTestApp();
    ScopedTempDir dir;
    ParvelloAppDelegate delegate;
    delegate.didFinishLaunching();
    ASSERT_TRUE(delegate.openFile(QString::fromStdString(FixturePath("long-mono-32.mp3")), nullptr));
    delegate.getGraphView()->setCursorPos(20000);
    const auto start = std::chrono::steady_clock::now();
    delegate.play();
    ASSERT_TRUE(delegate.isPlaying());

    const auto deadline = start + std::chrono::seconds(20);
    while (delegate.getGraphView()->cursorPos() <= 20000 && std::chrono::steady_clock::now() < deadline)
        QApplication::processEvents(QEventLoop::AllEvents, 50);
    EXPECT_GT(delegate.getGraphView()->cursorPos(), 20000);
    // No further than the player can have got since it started: at the real
    // time pace, with a second to spare for the blocks in flight. A slow
    // machine only makes the bound wider.
    const auto took = std::chrono::duration_cast<std::chrono::milliseconds>(std::chrono::steady_clock::now() - start);
    EXPECT_LT(delegate.getGraphView()->cursorPos(), 21000 + took.count());
    delegate.play();
    EXPECT_FALSE(delegate.isPlaying());
    delegate.terminate();
}

} // namespace
