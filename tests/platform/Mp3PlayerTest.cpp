#include "platform/Mp3Player.h"

#include "engine/StringConv.h"
#include "engine/formats/mp3/CMP3Info.h"
#include "tests/support/TestSupport.h"
#include "tests/support/Mp3TestFrames.h"

#include <gtest/gtest.h>

#include <atomic>
#include <chrono>
#include <cstdlib>
#include <mutex>
#include <optional>
#include <string>
#include <thread>
#include <vector>

namespace {

using Clock = std::chrono::steady_clock;

constexpr int kFrames = 383;
constexpr long long kSamplesPerFrame = 1152;
constexpr int kRate = 44100;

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
    // Frames handed to the device so far.
    std::atomic<long long> handed{0};
    player->SetBlockObserver([&handed](const int16_t*, int frames) { handed += frames; });

    const auto start = Clock::now();
    ASSERT_TRUE(player->Play());
    EXPECT_TRUE(player->IsPlaying());
    ASSERT_TRUE(Eventually([&] { return player->CurrentSample() >= kRate / 4; }));
    // Consumption never runs ahead of the wall clock by more than the buffers
    // in flight: the file is played, not decoded as fast as possible. (The
    // dummy driver waits whole milliseconds a block, 46 for 46.4.)
    const double elapsed = std::chrono::duration<double>(Clock::now() - start).count();
    EXPECT_LE(player->CurrentSample(), static_cast<long long>(elapsed * kRate * 1.01) + 2 * buffer);

    // The seek lands before it returns: from there on only the blocks
    // handed over in the meantime move the time on.
    const long long before = handed;
    player->SetCurrentTime(7.0);
    const long long at = player->CurrentSample();
    const long long since = handed - before;
    EXPECT_GE(at, 7 * kRate);
    EXPECT_LE(at, 7 * kRate + since);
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

// The engine's frame table of a file.
std::vector<uint32_t> FrameTable(const std::string& path)
{
    CMP3Info scanner(Utf8ToWString(path));
    return scanner.GetFrames();
}

// The first block the device gets after the player starts at `seconds`;
// `sample` (when given) gets the place the seek found.
std::vector<int16_t> FirstBlockAt(Mp3Player& player, double seconds, long long* sample = nullptr)
{
    std::mutex mutex;
    std::vector<int16_t> block;
    player.SetBlockObserver([&](const int16_t* samples, int frames) {
        std::lock_guard<std::mutex> lock(mutex);
        if (block.empty())
            block.assign(samples, samples + 2 * frames);
    });
    player.SetCurrentTime(seconds);
    if (sample)
        *sample = player.CurrentSample();
    player.Play();
    Eventually([&] {
        std::lock_guard<std::mutex> lock(mutex);
        return !block.empty();
    });
    player.Pause();
    player.SetBlockObserver({});
    return block;
}

// The first block after a start at each place, and the place each seek found.
struct Blocks {
    double duration = 0.0;
    std::vector<std::vector<int16_t>> blocks;
    std::vector<long long> positions;
};

Blocks BlocksAt(Mp3Player& player, const std::vector<double>& places)
{
    Blocks result;
    result.duration = player.Duration();
    for (double at : places) {
        long long sample = -1;
        result.blocks.push_back(FirstBlockAt(player, at, &sample));
        result.positions.push_back(sample);
    }
    return result;
}

// Given the engine's frame table, the player seeks exactly as after its own
// scan of the file: the same samples at every place, the same length. (SDL's
// dummy driver opens one device at a time, so one player lives at a time.)
TEST(Mp3PlayerFrameTableTest, SeeksAsExactlyAsAfterAScan)
{
    for (const char* name : {"vbr-stereo.mp3", "tags-v23-utf16.mp3", "mpeg2-mono-vbr.mp3", "mpeg25-8k-mono.mp3",
                             "tone-silence-tone.mp3"}) {
        const std::string path = FixturePath(name);
        const std::vector<uint32_t> table = FrameTable(path);
        ASSERT_FALSE(table.empty()) << name;
        Blocks expected;
        std::vector<double> places;
        {
            auto scanned = Mp3Player::Open(path, nullptr);
            ASSERT_TRUE(scanned) << name;
            const double length = scanned->Duration();
            places = {0.0, length * 0.37, length * 0.8, length / 2 + 0.0123};
            expected = BlocksAt(*scanned, places);
        }
        std::string error;
        auto indexed = Mp3Player::Open(path, table, &error);
        ASSERT_TRUE(indexed) << name << " " << error;
        EXPECT_LT(indexed->BytesRead(), static_cast<long long>(ReadFileBytes(path).size()));
        const Blocks got = BlocksAt(*indexed, places);
        EXPECT_DOUBLE_EQ(got.duration, expected.duration) << name;
        for (size_t i = 0; i < places.size(); ++i) {
            ASSERT_FALSE(expected.blocks[i].empty()) << name;
            EXPECT_EQ(got.blocks[i], expected.blocks[i]) << name << " at " << places[i];
            EXPECT_EQ(got.positions[i], expected.positions[i]) << name << " at " << places[i];
        }
    }
}

// A table that does not fit the file is not trusted: the player scans.
TEST(Mp3PlayerFrameTableTest, AWrongTableFallsBackToAScan)
{
    const std::string path = FixturePath("vbr-stereo.mp3");
    std::vector<uint32_t> table = FrameTable(path);
    ASSERT_GT(table.size(), 3u);
    double duration = 0.0;
    {
        auto reference = Mp3Player::Open(path, nullptr);
        ASSERT_TRUE(reference);
        duration = reference->Duration();
    }
    const long long size = static_cast<long long>(ReadFileBytes(path).size());

    std::vector<uint32_t> shifted = table;
    for (uint32_t& offset : shifted)
        offset += 1;
    std::vector<uint32_t> unordered = table;
    std::swap(unordered[1], unordered[2]);
    std::vector<uint32_t> outside = table;
    outside.back() = static_cast<uint32_t>(size);
    for (const auto& bad : {shifted, unordered, outside}) {
        auto player = Mp3Player::Open(path, bad, nullptr);
        ASSERT_TRUE(player);
        EXPECT_GE(player->BytesRead(), size);
        EXPECT_DOUBLE_EQ(player->Duration(), duration);
    }
}

// Opening with the frame table, starting and jumping to the end read a few
// frames of a long file, not the file: nothing is scanned.
TEST(Mp3PlayerFrameTableTest, PlayingAndSeekingDoNotReadTheWholeFile)
{
    ScopedTempDir dir;
    // About five minutes.
    const std::vector<unsigned char> bytes = RepeatAudioFrames(ReadFileBytes(FixturePath("cbr-128-stereo-notag.mp3")),
                                                               5'000'000);
    ASSERT_FALSE(bytes.empty());
    const std::string path = dir.File("long.mp3");
    ASSERT_TRUE(WriteFileBytes(path, bytes));

    {
        auto player = Mp3Player::Open(path, FrameTable(path), nullptr);
        ASSERT_TRUE(player);
        EXPECT_LT(player->BytesRead(), 64 * 1024);
        EXPECT_FALSE(FirstBlockAt(*player, player->Duration() - 2.0).empty());
        EXPECT_FALSE(FirstBlockAt(*player, 1.0).empty());
        EXPECT_LT(player->BytesRead(), 256 * 1024);
    }
    auto scanning = Mp3Player::Open(path, nullptr);
    ASSERT_TRUE(scanning);
    EXPECT_GE(scanning->BytesRead(), static_cast<long long>(bytes.size()));
}

} // namespace
