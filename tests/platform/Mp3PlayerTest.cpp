#include "platform/Mp3Player.h"

#include "tests/support/TestSupport.h"

#include <gtest/gtest.h>

#include <chrono>
#include <cstdlib>
#include <optional>
#include <string>
#include <thread>
#include <vector>

namespace {

using Clock = std::chrono::steady_clock;

constexpr int kFrames = 383;
constexpr long long kSamplesPerFrame = 1152;
constexpr int kRate = 44100;

// MPEG-1 Layer III, 128 kbit/s, 44.1 kHz, no padding: 417 bytes a frame. The
// zero side information and main data decode as silence.
std::vector<unsigned char> SilentMp3(int frames)
{
    std::vector<unsigned char> bytes;
    for (int i = 0; i < frames; ++i) {
        const unsigned char header[4] = {0xFF, 0xFB, 0x90, 0x00};
        bytes.insert(bytes.end(), header, header + 4);
        bytes.insert(bytes.end(), 413, 0);
    }
    return bytes;
}

// Polls until the condition holds; the deadline only ends a test that would
// otherwise hang, it is never what the test measures.
template <typename F>
bool Eventually(F condition)
{
    const auto deadline = Clock::now() + std::chrono::seconds(20);
    while (!condition()) {
        if (Clock::now() > deadline)
            return false;
        std::this_thread::sleep_for(std::chrono::milliseconds(5));
    }
    return true;
}

class Mp3PlayerTest : public ::testing::Test {
protected:
    void SetUp() override
    {
        m_sPath = m_Dir.File("silence.mp3");
        ASSERT_TRUE(WriteFileBytes(m_sPath, SilentMp3(kFrames)));
    }

    ScopedTempDir m_Dir;
    std::string m_sPath;
};

TEST_F(Mp3PlayerTest, OpensPausedAtZeroWithTheScannedLength)
{
    std::string error;
    auto player = Mp3Player::Open(m_sPath, &error);
    ASSERT_TRUE(player) << error;
    EXPECT_TRUE(error.empty());
    EXPECT_EQ(player->SampleRate(), kRate);
    EXPECT_DOUBLE_EQ(player->Duration(), kFrames * kSamplesPerFrame / double(kRate));
    EXPECT_FALSE(player->IsPlaying());
    EXPECT_EQ(player->CurrentSample(), 0);
    EXPECT_FLOAT_EQ(player->Volume(), 1.0f);
}

TEST_F(Mp3PlayerTest, RefusesWhatIsNotMpegAudio)
{
    const std::string text = m_Dir.File("t.mp3");
    ASSERT_TRUE(WriteFileBytes(text, std::vector<unsigned char>(2000, 'a')));
    const std::string empty = m_Dir.File("empty.mp3");
    ASSERT_TRUE(WriteFileBytes(empty, {}));
    for (const std::string& path : {text, empty, m_Dir.File("missing.mp3"), std::string()}) {
        std::string error;
        EXPECT_FALSE(Mp3Player::Open(path, &error)) << path;
        EXPECT_FALSE(error.empty()) << path;
    }
}

TEST_F(Mp3PlayerTest, SeeksExactlyToAFrameWhilePaused)
{
    auto player = Mp3Player::Open(m_sPath, nullptr);
    ASSERT_TRUE(player);
    // A frame start, a time inside a frame, the end, and beyond both ends.
    const struct {
        double seconds;
        long long sample;
    } cases[] = {
        {200 * kSamplesPerFrame / double(kRate), 200 * kSamplesPerFrame},
        {5.0, 220500},
        {kFrames * kSamplesPerFrame / double(kRate), kFrames * kSamplesPerFrame},
        {100.0, kFrames * kSamplesPerFrame},
        {-3.0, 0},
    };
    for (const auto& c : cases) {
        player->SetCurrentTime(c.seconds);
        EXPECT_EQ(player->CurrentSample(), c.sample) << c.seconds;
        EXPECT_FALSE(player->IsPlaying());
    }
}

TEST_F(Mp3PlayerTest, VolumeIsLimitedToTheUnitRange)
{
    auto player = Mp3Player::Open(m_sPath, nullptr);
    ASSERT_TRUE(player);
    const struct {
        float in, out;
    } cases[] = {{0.25f, 0.25f}, {1.5f, 1.0f}, {-0.5f, 0.0f}, {0.0f, 0.0f}, {1.0f, 1.0f}};
    for (const auto& c : cases) {
        player->SetVolume(c.in);
        EXPECT_FLOAT_EQ(player->Volume(), c.out) << c.in;
    }
}

// Under SDL's dummy driver the device consumes audio at the real-time pace.
TEST_F(Mp3PlayerTest, PlaysAtRealTimePaceSeeksAndStops)
{
    auto player = Mp3Player::Open(m_sPath, nullptr);
    ASSERT_TRUE(player);
    const long long buffer = 2048;

    const auto start = Clock::now();
    ASSERT_TRUE(player->Play());
    EXPECT_TRUE(player->IsPlaying());
    ASSERT_TRUE(Eventually([&] { return player->CurrentSample() >= kRate / 4; }));
    // Consumption never runs ahead of the wall clock by more than the buffers
    // in flight: the file is played, not decoded as fast as possible.
    const double elapsed = std::chrono::duration<double>(Clock::now() - start).count();
    EXPECT_LE(player->CurrentSample(), static_cast<long long>(elapsed * kRate) + 2 * buffer);

    player->SetCurrentTime(7.0);
    const long long at = player->CurrentSample();
    EXPECT_GE(at, 7 * kRate);
    EXPECT_LE(at, 7 * kRate + buffer);
    EXPECT_TRUE(player->IsPlaying());

    player->Stop();
    EXPECT_FALSE(player->IsPlaying());
    const long long stoppedAt = player->CurrentSample();
    std::this_thread::sleep_for(std::chrono::milliseconds(150));
    EXPECT_EQ(player->CurrentSample(), stoppedAt);
}

TEST_F(Mp3PlayerTest, StopsPlayingAtTheEnd)
{
    auto player = Mp3Player::Open(m_sPath, nullptr);
    ASSERT_TRUE(player);
    const long long length = kFrames * kSamplesPerFrame;
    player->SetCurrentTime((length - 4000) / double(kRate));
    ASSERT_TRUE(player->Play());
    ASSERT_TRUE(Eventually([&] { return !player->IsPlaying(); }));
    EXPECT_EQ(player->CurrentSample(), length);
}

// Without a usable sound driver the player fails at once, as for a bad file.
TEST_F(Mp3PlayerTest, FailsCleanlyWithoutASoundDevice)
{
    const char* old = std::getenv("SDL_AUDIODRIVER");
    const std::optional<std::string> saved = old ? std::optional<std::string>(old) : std::nullopt;
    setenv("SDL_AUDIODRIVER", "no-such-driver", 1);
    std::string error;
    auto player = Mp3Player::Open(m_sPath, &error);
    if (saved)
        setenv("SDL_AUDIODRIVER", saved->c_str(), 1);
    else
        unsetenv("SDL_AUDIODRIVER");
    EXPECT_FALSE(player);
    EXPECT_FALSE(error.empty());
    // And the next open, with the driver back, works again.
    EXPECT_TRUE(Mp3Player::Open(m_sPath, nullptr));
}

} // namespace
