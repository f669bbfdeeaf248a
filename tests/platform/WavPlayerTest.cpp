#include "platform/WavPlayer.h"

#include "platform/PlatformPlayer.h"
#include "tests/support/TestSupport.h"
#include "tests/support/WavBuilder.h"

#include <gtest/gtest.h>

#include <atomic>
#include <cstdint>
#include <limits>
#include <string>
#include <thread>
#include <vector>

namespace {

TEST(WavPlayerTest, OpensFixturesPausedAtZeroOnTheDataTimeLine)
{
    const struct {
        const char* file;
        int rate;
        long long frames;
    } cases[] = {
        {"pcm16-stereo-44k.wav", 44100, 11025},   {"pcm8-mono.wav", 44100, 11025},
        {"float32-extensible.wav", 44100, 11025}, {"six-channels.wav", 44100, 11025},
        {"pipe-sizes-ffff.wav", 44100, 11025},    {"pcm16-mono-22k.wav", 22050, 22050},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.file);
        std::string error;
        auto player = WavPlayer::Open(FixturePath(c.file), &error);
        ASSERT_TRUE(player) << error;
        EXPECT_EQ(player->SampleRate(), c.rate);
        EXPECT_DOUBLE_EQ(player->Duration(), c.frames / double(c.rate));
        EXPECT_EQ(player->CurrentSample(), 0);
        EXPECT_FALSE(player->IsPlaying());
    }
}

TEST(WavPlayerTest, RefusesWhatTheReaderRefuses)
{
    for (const std::string& path : {FixturePath("float64-refused.wav"), FixturePath("cbr-128-stereo.mp3"),
                                    FixturePath("missing.wav"), std::string()}) {
        std::string error;
        EXPECT_FALSE(WavPlayer::Open(path, &error)) << path;
        EXPECT_FALSE(error.empty()) << path;
    }
}

TEST(WavPlayerTest, TheFactoryPicksThePlayerByTheFilesBytes)
{
    ScopedTempDir dir;
    // A RIFF/WAVE file named .mp3 is still played as WAV.
    WavLayout layout;
    layout.m_Data = Pcm16(std::vector<int16_t>(8820, 0));
    ASSERT_TRUE(WriteWav(dir.File("x.mp3"), layout));
    std::string error;
    auto player = CreatePlatformPlayer(dir.File("x.mp3"), PlaybackSource::ForPath(dir.WFile("x.mp3")), &error);
    ASSERT_TRUE(player) << error;
    EXPECT_NE(dynamic_cast<WavPlayer*>(player.get()), nullptr);
    EXPECT_DOUBLE_EQ(player->Duration(), 0.1);
}

TEST(WavPlayerTest, ConvertsToSixteenBitStereo)
{
    const struct {
        const char* what;
        std::vector<unsigned char> frames;
        int channels;
        int width;
        bool isFloat;
        std::vector<short> expected;
    } cases[] = {
        {"mono doubled", Pcm16({100, -200}), 1, 2, false, {100, 100, -200, -200}},
        {"8-bit", {0x80, 0xFF}, 2, 1, false, {0, 0x7F00}},
        {"channels 0 and 1 of six", Pcm16({1, 2, 3, 4, 5, 6}), 6, 2, false, {1, 2}},
        {"24-bit keeps the top bytes", Pcm24({0x123456, -1}), 2, 3, false, {0x1234, -1}},
        {"float limited", Float32({2.0f, -0.5f}), 2, 4, true, {32767, -16384}},
        {"float NaN", Float32({std::numeric_limits<float>::quiet_NaN(), 1.0f}), 2, 4, true, {0, 32767}},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.what);
        const int count = static_cast<int>(c.frames.size()) / (c.channels * c.width);
        std::vector<short> out(static_cast<size_t>(count) * 2, 99);
        WavPlayer::ToStereo16(c.frames.data(), count, c.channels, c.width, c.isFloat, out.data());
        EXPECT_EQ(out, c.expected);
    }
}

TEST(WavPlayerTest, PlaysToItsEndUnderTheDummyDriver)
{
    auto player = WavPlayer::Open(FixturePath("pcm16-stereo-44k.wav"), nullptr);
    ASSERT_TRUE(player);
    player->SetCurrentTime(0.1);
    EXPECT_EQ(player->CurrentSample(), 4410);
    player->SetVolume(0.5f);
    ASSERT_TRUE(player->Play());
    // Playing, or (on a slow machine) already through the 0.15 s to the end.
    EXPECT_TRUE(player->IsPlaying() || player->CurrentSample() == 11025);
    ASSERT_TRUE(Eventually([&] { return !player->IsPlaying(); }));
    EXPECT_EQ(player->CurrentSample(), 11025);
    EXPECT_DOUBLE_EQ(player->CurrentTime(), 0.25);
    // Playing again starts over: the time is no further than the frames
    // handed to the device since (a count, so that no race with the device
    // decides it).
    std::atomic<long long> handed{0};
    player->SetBlockObserver([&handed](const int16_t*, int frames) { handed += frames; });
    ASSERT_TRUE(player->Play());
    EXPECT_LE(player->CurrentSample(), handed.load());
    player->SetBlockObserver({});
    player->Stop();
    EXPECT_FALSE(player->IsPlaying());
    player->SetCurrentTime(100.0);
    EXPECT_EQ(player->CurrentSample(), 11025);
}

} // namespace
