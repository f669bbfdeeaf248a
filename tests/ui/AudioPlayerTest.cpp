/*
 * Tests AudioPlayer against fake players whose script records what is asked of them: files opened,
 * times set, volume, play and stop calls, and how many players are alive. The file name holds a
 * space and a UTF-8 é, so each test also checks that the wide path reaches the player as the same
 * UTF-8 bytes. Each test gets its own temporary folder and a fresh fake script.
 */
#include "ui/AudioPlayer.h"

#include "tests/support/FakePlayer.h"
#include "tests/support/TestSupport.h"

#include <gtest/gtest.h>

#include <fcntl.h>
#include <unistd.h>

namespace {

class AudioPlayerTest : public ::testing::Test {
protected:
    void SetUp() override
    {
        m_sFile = m_Dir.WFile("a b\xC3\xA9.mp3");
        ASSERT_TRUE(WriteFileBytes(m_Dir.File("a b\xC3\xA9.mp3"), {0xFF, 0xFB, 0x90, 0x00}));
    }

    ScopedTempDir m_Dir;
    ScopedFakePlayers m_Fake;
    std::wstring m_sFile;
};

TEST_F(AudioPlayerTest, OpenLoadsTheFileAtTimeZeroAndFullVolume)
{
    AudioPlayer player;
    ASSERT_TRUE(player.Open(m_sFile));
    ASSERT_EQ(m_Fake.Script().opened.size(), 1u);
    EXPECT_EQ(m_Fake.Script().opened[0], m_Dir.File("a b\xC3\xA9.mp3"));
    // Opening seeks to zero, exactly once.
    EXPECT_EQ(m_Fake.Script().timesSet, std::vector<double>{0.0});
    EXPECT_FLOAT_EQ(m_Fake.Script().volume, 1.0f);
    EXPECT_EQ(m_Fake.Script().alive, 1);
    EXPECT_FALSE(player.IsPlaying());
    EXPECT_EQ(player.GetPosition(), -1);
}

TEST_F(AudioPlayerTest, FailedOpensHoldNothing)
{
    auto& s = m_Fake.Script();
    {
        AudioPlayer player;
        ASSERT_TRUE(player.Open(m_sFile));
        // A missing file fails before the loaded player is touched.
        EXPECT_FALSE(player.Open(m_Dir.WFile("missing.mp3")));
        EXPECT_FALSE(player.Open(L""));
        EXPECT_EQ(s.alive, 1);
        EXPECT_EQ(s.opened.size(), 1u);

        // A player that comes with an error is released, and so is the old one.
        s.errorWithPlayer = true;
        EXPECT_FALSE(player.Open(m_sFile));
        EXPECT_EQ(s.alive, 0);
        s.errorWithPlayer = false;
        s.failOpen = true;
        EXPECT_FALSE(player.Open(m_sFile));
        EXPECT_EQ(s.alive, 0);

        // Without a player every operation is harmless.
        EXPECT_EQ(player.Play(), -1);
        player.Seek(1000);
        player.SetVolume(0.5);
        EXPECT_FALSE(player.IsPlaying());
        EXPECT_EQ(player.GetPosition(), -1);
        player.Stop();
    }
    EXPECT_EQ(s.playCalls, 0);
}

TEST_F(AudioPlayerTest, PositionsAreWholeMillisecondsWhilePlaying)
{
    AudioPlayer player;
    ASSERT_TRUE(player.Open(m_sFile));
    auto& s = m_Fake.Script();
    // Seconds become whole milliseconds by truncation, so 1.2349 s gives 1234, not 1235.
    s.time = 1.2349;
    EXPECT_EQ(player.Play(), 1234);
    EXPECT_EQ(s.playCalls, 1);
    // Playing already: no second start.
    EXPECT_EQ(player.Play(), 1234);
    EXPECT_EQ(s.playCalls, 1);

    // Seek takes milliseconds and sets seconds: 30000 gives 30.0 and 1 gives 0.001.
    player.Seek(30000);
    EXPECT_DOUBLE_EQ(s.time, 30.0);
    player.Seek(1);
    EXPECT_DOUBLE_EQ(s.time, 0.001);
    EXPECT_EQ(player.GetPosition(), 1);

    s.playing = false; // reached the end
    // Once the fake reports it stopped, the position is -1 even though its time is still 0.001.
    EXPECT_EQ(player.GetPosition(), -1);
    EXPECT_FALSE(player.IsPlaying());
}

TEST_F(AudioPlayerTest, VolumeIsClampedToTheUnitRange)
{
    AudioPlayer player;
    ASSERT_TRUE(player.Open(m_sFile));
    const struct {
        double in;
        float out;
    } cases[] = {{0.005, 0.005f}, {1.7, 1.0f}, {-0.2, 0.0f}, {1.0, 1.0f}, {0.0, 0.0f}};
    for (const auto& c : cases) {
        player.SetVolume(c.in);
        EXPECT_FLOAT_EQ(m_Fake.Script().volume, c.out) << c.in;
    }
}

// An open source is there whatever its path names by now: the player is
// loaded from its descriptor.
TEST_F(AudioPlayerTest, AnOpenSourceLoadsOnceItsPathIsGone)
{
    const std::string path = m_Dir.File("a b\xC3\xA9.mp3");
    // The descriptor is opened before the unlink, so it still reaches the file's bytes afterwards.
    const int fd = ::open(path.c_str(), O_RDONLY | O_CLOEXEC);
    ASSERT_GE(fd, 0);
    ASSERT_EQ(::unlink(path.c_str()), 0);
    {
        AudioPlayer player;
        // With the name gone, opening by path alone fails.
        EXPECT_FALSE(player.Open(m_sFile));
        ASSERT_TRUE(player.Open(m_sFile, {PlayerKind::kMpeg, fd, {}, {}}));
        ASSERT_EQ(m_Fake.Script().sourceBytes.size(), 1u);
        // The fake got exactly the bytes SetUp wrote, read through the descriptor.
        EXPECT_EQ(m_Fake.Script().sourceBytes[0], (std::vector<unsigned char>{0xFF, 0xFB, 0x90, 0x00}));
    }
    ::close(fd);
}

TEST_F(AudioPlayerTest, StopKeepsThePlayerAndCloseReleasesIt)
{
    auto& s = m_Fake.Script();
    {
        AudioPlayer player;
        ASSERT_TRUE(player.Open(m_sFile, {PlayerKind::kMpeg, -1, {10, 427, 844}, {}}));
        // The frame list in the open options reaches the player unchanged.
        EXPECT_EQ(s.frameTables, (std::vector<std::vector<uint32_t>>{{10, 427, 844}}));
        player.Play();
        player.Stop();
        EXPECT_EQ(s.stopCalls, 1);
        EXPECT_EQ(s.alive, 1);
        EXPECT_TRUE(player.IsLoaded());
        EXPECT_FALSE(player.IsPlaying());
        // Playing again uses the same player.
        player.Play();
        EXPECT_TRUE(player.IsPlaying());
        EXPECT_EQ(s.playCalls, 2);
        EXPECT_EQ(s.opened.size(), 1u);

        player.Close();
        // Close stops the player, which counts as a second stop, and then releases it.
        EXPECT_EQ(s.stopCalls, 2);
        EXPECT_EQ(s.alive, 0);
        EXPECT_FALSE(player.IsLoaded());
        ASSERT_TRUE(player.Open(m_sFile));
        EXPECT_EQ(s.alive, 1);
    }
    // The destructor stops and releases too.
    EXPECT_EQ(s.stopCalls, 3);
    EXPECT_EQ(s.alive, 0);
}

} // namespace
