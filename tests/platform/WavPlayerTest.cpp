/*
 * Tests the WAV platform player against sources opened through a ControllerRegistry. It checks
 * that a player opens paused at zero with the right rate and duration, refuses a source with one
 * bad field, and is chosen by the factory from the file's bytes. It checks frame conversion to
 * 16-bit stereo against the engine's own sample conversion, and plays through to the end. OpenWav
 * keeps the registry and its controller alive for the test's scope, so the source's descriptor
 * stays usable while a player reads it. PlayToTheEnd gathers every block the player reports to its
 * observer until playback stops by itself.
 */
#include "platform/WavPlayer.h"

#include "engine/ControllerRegistry.h"
#include "engine/StringConv.h"
#include "engine/formats/wav/WavParser.h"
#include "platform/PlatformPlayer.h"
#include "tests/support/TestSupport.h"
#include "tests/support/WavBuilder.h"

#include <boost/filesystem.hpp>

#include <gtest/gtest.h>

#include <algorithm>
#include <atomic>
#include <cstdint>
#include <cstring>
#include <limits>
#include <memory>
#include <mutex>
#include <string>
#include <thread>
#include <vector>

namespace {

// A WAV source opened as the registry opens it, and what its player is handed.
class OpenWav {
public:
    // m_Registry is declared before m_pSource, so it is already built when this initializer calls
    // Open; the destructor releases the source while the registry still exists.
    explicit OpenWav(const std::string& path) : m_pSource(m_Registry.Open(Utf8ToWString(path), nullptr, false)) {}
    ~OpenWav() { m_Registry.Release(m_pSource); }
    OpenWav(const OpenWav&) = delete;
    OpenWav& operator=(const OpenWav&) = delete;

    bool IsOpen() const { return m_pSource != nullptr; }
    // An empty PlaybackSource when the open failed; the tests assert IsOpen first.
    PlaybackSource Source() const { return m_pSource ? PlaybackSource::Of(*m_pSource) : PlaybackSource(); }

private:
    ControllerRegistry m_Registry;
    IFormatController* m_pSource;
};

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
    // Duration is frames over rate: 11025 / 44100 gives 0.25 s, and 22050 / 22050 gives 1.0 s.
    for (const auto& c : cases) {
        SCOPED_TRACE(c.file);
        OpenWav wav(FixturePath(c.file));
        ASSERT_TRUE(wav.IsOpen());
        std::string error;
        auto player = WavPlayer::Open(wav.Source(), &error);
        ASSERT_TRUE(player) << error;
        EXPECT_EQ(player->SampleRate(), c.rate);
        EXPECT_DOUBLE_EQ(player->Duration(), c.frames / double(c.rate));
        EXPECT_EQ(player->CurrentSample(), 0);
        EXPECT_FALSE(player->IsPlaying());
    }
}

TEST(WavPlayerTest, RefusesASourceItCannotPlay)
{
    OpenWav wav(FixturePath("pcm16-stereo-44k.wav"));
    ASSERT_TRUE(wav.IsOpen());
    const PlaybackSource good = wav.Source();
    ASSERT_EQ(good.m_nKind, PlayerKind::kPcm);
    ASSERT_GE(good.m_nDescriptor, 0);
    const struct {
        const char* what;
        void (*spoil)(PlaybackSource&);
    } cases[] = {
        {"no descriptor", [](PlaybackSource& s) { s.m_nDescriptor = -1; }},
        {"not PCM", [](PlaybackSource& s) { s.m_nKind = PlayerKind::kMpeg; }},
        {"no sample width", [](PlaybackSource& s) { s.m_Pcm.m_nSampleBytes = 0; }},
        {"five-byte samples", [](PlaybackSource& s) { s.m_Pcm.m_nSampleBytes = 5; }},
        {"16-bit float", [](PlaybackSource& s) { s.m_Pcm.m_bFloat = true; }},
        {"no channels", [](PlaybackSource& s) { s.m_Pcm.m_nChannels = 0; }},
        {"no rate", [](PlaybackSource& s) { s.m_Pcm.m_nSampleRate = 0; }},
    };
    // Each case copies the good source and spoils one field, so a refusal can only come from that
    // field; a refusal must also leave a reason in error.
    for (const auto& c : cases) {
        PlaybackSource bad = good;
        c.spoil(bad);
        std::string error;
        EXPECT_FALSE(WavPlayer::Open(bad, &error)) << c.what;
        EXPECT_FALSE(error.empty()) << c.what;
    }
}

TEST(WavPlayerTest, TheFactoryPicksThePlayerByTheFilesBytes)
{
    ScopedTempDir dir;
    // A RIFF/WAVE file named .mp3 is still played as WAV.
    WavLayout layout;
    // The layout is stereo at 44100 Hz by default, so 8820 samples make 4410 frames, which is the
    // 0.1 s checked below.
    layout.m_Data = Pcm16(std::vector<int16_t>(8820, 0));
    ASSERT_TRUE(WriteWav(dir.File("x.mp3"), layout));
    OpenWav wav(dir.File("x.mp3"));
    ASSERT_TRUE(wav.IsOpen());
    std::string error;
    auto player = CreatePlatformPlayer(dir.File("x.mp3"), wav.Source(), &error);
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
        // Frames are bytes over channels times width; in the 8-bit case, 2 bytes / (2 * 1) gives
        // one frame.
        const int count = static_cast<int>(c.frames.size()) / (c.channels * c.width);
        // Two shorts per frame, pre-filled with 99 so any slot the conversion leaves untouched
        // shows in the comparison.
        std::vector<short> out(static_cast<size_t>(count) * 2, 99);
        WavPlayer::ToStereo16(c.frames.data(), count, c.channels, c.width, c.isFloat, out.data());
        EXPECT_EQ(out, c.expected);
    }
}

// The player's conversion gives what the engine's sample conversion to 16
// bits gives, for every width, over values that reach every byte.
TEST(WavPlayerTest, ConvertsAsTheEngineConvertsToSixteenBits)
{
    // The index times a large constant wraps modulo 2^32 and spreads the values over all four
    // bytes.
    std::vector<uint32_t> words;
    for (uint32_t i = 0; i < 20000; ++i)
        words.push_back(i * 2654435761u);
    // Float bit patterns for the edges: both zeros, the clip limits and beyond, tiny values,
    // infinity and NaN.
    for (float f : {0.0f, -0.0f, 1.0f, -1.0f, 1.5f, -3.0f, 0.99999f, 1e-9f, -1e-9f,
                    std::numeric_limits<float>::infinity(), std::numeric_limits<float>::quiet_NaN()}) {
        uint32_t w = 0;
        std::memcpy(&w, &f, sizeof w);
        words.push_back(w);
    }
    for (const bool isFloat : {false, true}) {
        for (int width = 1; width <= 4; ++width) {
            // Float is compared only at four bytes, its one width here.
            if (isFloat && width != 4)
                continue;
            SCOPED_TRACE(std::to_string(width) + (isFloat ? " float" : " integer"));
            for (uint32_t w : words) {
                // Little-endian bytes of w; the engine's two output bytes are read back the same
                // way below.
                const uint8_t bytes[4] = {static_cast<uint8_t>(w), static_cast<uint8_t>(w >> 8),
                                          static_cast<uint8_t>(w >> 16), static_cast<uint8_t>(w >> 24)};
                uint8_t engine[2] = {0, 0};
                // ASSERT stops at the first mismatch instead of reporting thousands; the word is
                // printed in hex.
                ASSERT_TRUE(WavParser::ConvertSample(bytes, width, isFloat, engine, 2));
                short out[2] = {0, 0};
                // One mono frame, so the converted sample must fill both stereo slots alike.
                WavPlayer::ToStereo16(bytes, 1, 1, width, isFloat, out);
                ASSERT_EQ(out[0], static_cast<int16_t>(engine[0] | (engine[1] << 8))) << std::hex << w;
                ASSERT_EQ(out[1], out[0]);
            }
        }
    }
}

// Every block the device gets, in order, until the player ends by itself.
std::vector<int16_t> PlayToTheEnd(WavPlayer& player)
{
    std::mutex mutex;
    std::vector<int16_t> heard;
    // Frames are interleaved stereo, so each block adds 2 * frames samples; the mutex guards heard
    // against calls made while the player runs.
    player.SetBlockObserver([&](const int16_t* samples, int frames) {
        std::lock_guard<std::mutex> lock(mutex);
        heard.insert(heard.end(), samples, samples + 2 * frames);
    });
    EXPECT_TRUE(player.Play());
    EXPECT_TRUE(Eventually([&] { return !player.IsPlaying(); }));
    // Cleared before returning so that no later call can reach the local mutex and vector.
    player.SetBlockObserver({});
    std::lock_guard<std::mutex> lock(mutex);
    return heard;
}

// The player reads the bytes the source opened, through its descriptor:
// once the path was renamed, deleted or names another file, it plays what
// was opened, sample for sample.
TEST(WavPlayerTest, PlaysTheOpenedBytesWhateverThePathNamesSince)
{
    // Short enough to be read whole as the player opens: no race with the
    // device decides what it gets.
    constexpr int kFrames = 8000;
    std::vector<int16_t> samples;
    // Left and right follow different sequences, so a swapped, dropped or shifted frame changes
    // the data.
    for (int i = 0; i < kFrames; ++i) {
        samples.push_back(static_cast<int16_t>(i * 3 + 1));
        samples.push_back(static_cast<int16_t>(-i * 2 - 1));
    }
    WavLayout opened;
    opened.m_Data = Pcm16(samples);
    WavLayout other;
    // Mono and constant, so a player that read the replacing file would differ in every sample and
    // in duration.
    other.m_nChannels = 1;
    other.m_Data = Pcm16(std::vector<int16_t>(kFrames, 1234));

    const char* changes[] = {"renamed", "deleted", "replaced"};
    for (const std::string change : changes) {
        SCOPED_TRACE(change);
        ScopedTempDir dir;
        const std::string path = dir.File("talk.wav");
        ASSERT_TRUE(WriteWav(path, opened));
        // Opened before the path changes, so the descriptor refers to the original file.
        OpenWav wav(path);
        ASSERT_TRUE(wav.IsOpen());
        boost::system::error_code ec;
        if (change == "renamed") {
            boost::filesystem::rename(path, dir.File("moved.wav"), ec);
        } else if (change == "deleted") {
            boost::filesystem::remove(path, ec);
        } else {
            ASSERT_TRUE(WriteWav(dir.File("new.wav"), other));
            boost::filesystem::rename(dir.File("new.wav"), path, ec);
        }
        ASSERT_FALSE(ec) << ec.message();

        std::string error;
        // The path given now names a moved, missing or different file; only the descriptor leads
        // to the opened bytes.
        auto player = CreatePlatformPlayer(path, wav.Source(), &error);
        ASSERT_TRUE(player) << error;
        auto* wavPlayer = dynamic_cast<WavPlayer*>(player.get());
        ASSERT_NE(wavPlayer, nullptr);
        EXPECT_DOUBLE_EQ(player->Duration(), kFrames / 44100.0);
        const std::vector<int16_t> heard = PlayToTheEnd(*wavPlayer);
        EXPECT_EQ(wavPlayer->Underruns(), 0);
        EXPECT_EQ(wavPlayer->CurrentSample(), kFrames);
        // The first block rises from silence; the rest is the file's.
        const size_t first = 2 * static_cast<size_t>(wavPlayer->BufferFrames());
        ASSERT_GE(heard.size(), samples.size());
        // Keeps at least one sample past the skipped first block to compare.
        ASSERT_LT(first, samples.size());
        EXPECT_TRUE(std::equal(samples.begin() + static_cast<std::ptrdiff_t>(first), samples.end(),
                               heard.begin() + static_cast<std::ptrdiff_t>(first)));
    }
}

TEST(WavPlayerTest, PlaysToItsEndUnderTheDummyDriver)
{
    OpenWav wav(FixturePath("pcm16-stereo-44k.wav"));
    auto player = WavPlayer::Open(wav.Source(), nullptr);
    ASSERT_TRUE(player);
    // 0.1 s at 44100 Hz is frame 4410.
    player->SetCurrentTime(0.1);
    EXPECT_EQ(player->CurrentSample(), 4410);
    player->SetVolume(0.5f);
    ASSERT_TRUE(player->Play());
    // Playing, or (on a slow machine) already through the 0.15 s to the end.
    EXPECT_TRUE(player->IsPlaying() || player->CurrentSample() == 11025);
    ASSERT_TRUE(Eventually([&] { return !player->IsPlaying(); }));
    EXPECT_EQ(player->CurrentSample(), 11025);
    // 11025 / 44100 is exactly 0.25 s.
    EXPECT_DOUBLE_EQ(player->CurrentTime(), 0.25);
    // Playing again starts over: the time is no further than the frames
    // handed to the device since (a count, so that no race with the device
    // decides it).
    std::atomic<long long> handed{0};
    player->SetBlockObserver([&handed](const int16_t*, int frames) { handed += frames; });
    ASSERT_TRUE(player->Play());
    // A player still at frame 11025 would be ahead of the few frames handed over since Play, so
    // this shows it went back to the start.
    EXPECT_LE(player->CurrentSample(), handed.load());
    player->SetBlockObserver({});
    player->Stop();
    EXPECT_FALSE(player->IsPlaying());
    // A seek past the end settles on the last frame, 11025.
    player->SetCurrentTime(100.0);
    EXPECT_EQ(player->CurrentSample(), 11025);
}

} // namespace
