/*
 * Exercises WAVGain from single samples up to whole files. It covers ScaleSample's clamping per
 * format and FadeFactor's ramps. ProcessSamples runs on in-memory streams described by hand-built
 * FileInfoStruct values. Files from WavBuilder or fixtures then go through GetNormalizeGain,
 * ApplyGain, ApplyEnvelope, FadeIn and FadeOut, inside the GainFileTest work directory, with one
 * test comparing against sox when it is installed. Bytes outside the whole audio frames are
 * expected back unchanged.
 */
#include "engine/gain/WAVGain.h"
#include "tests/engine/gain/GainFileTest.h"

#include "engine/ControllerRegistry.h"
#include "engine/SplitApp.h"
#include "engine/StringConv.h"
#include "engine/formats/wav/WavParser.h"
#include "engine/gain/Multiplicator.h"
#include "tests/support/TestSupport.h"
#include "tests/support/WavBuilder.h"

#include <boost/filesystem.hpp>
#include <gtest/gtest.h>

#include <cmath>
#include <cstring>
#include <fstream>
#include <limits>
#include <sstream>
#include <string>
#include <vector>

namespace fs = boost::filesystem;

namespace {

class WAVGainTest : public GainFileTest {
protected:
    // A failed write is recorded as a test failure, but the path is still returned.
    std::string Write(const std::string& name, const WavLayout& layout)
    {
        const std::string path = m_Work + "/" + name;
        EXPECT_TRUE(WriteWav(path, layout));
        return path;
    }

    WAVGain m_Gain;
};

// Describes a canonical file to ProcessSamples: data right after a 44-byte header, and m_nSize
// counting any trailing bytes. The facts need not match the header, which lets a test call mono
// data stereo.
FileInfoStruct Facts(int channels, int bits, uint64_t dataBytes, uint64_t trailing = 0)
{
    FileInfoStruct f;
    f.m_nType = FT_WAV;
    f.m_nChannels = static_cast<uint16_t>(channels);
    f.m_nSampleRate = 44100;
    f.m_nBitsPerSample = static_cast<uint16_t>(bits);
    f.m_nDataOffset = 44;
    f.m_nDataSize = dataBytes;
    f.m_nSize = static_cast<decltype(f.m_nSize)>(44 + dataBytes + trailing);
    return f;
}

// 16-bit mono frames with a constant value, behind a 44-byte header.
std::string Mono16(int frames, int16_t value)
{
    WavLayout l;
    l.m_nChannels = 1;
    l.m_Data = Pcm16(std::vector<int16_t>(static_cast<size_t>(frames), value));
    // Cuts BuildWav's bytes to the 44-byte header plus the samples.
    return std::string(reinterpret_cast<const char*>(BuildWav(l).data()), 44 + l.m_Data.size());
}

TEST(WAVGainScale, LimitsEachFormatToItsRange)
{
    const double g6 = std::pow(10.0, 6 / 20.0);
    // Expected clamping: 16- and 32-bit integers stop at ±max (-32767, not -32768), 24-bit reaches
    // -0x800000, and float stops at ±1.0. Products truncate, so 1001 × 0.5 gives 500. 8-bit
    // samples are unsigned around 128: 128 stays for any gain, and 0 halves to 64, since (0 - 128)
    // × 0.5 + 128 = 64.
    const struct {
        const char* what;
        Bytes sample;
        bool isFloat;
        double g;
        Bytes expected;
    } cases[] = {
        {"16-bit 20000 +6 dB", Pcm16({20000}), false, g6, Pcm16({32767})},
        {"16-bit -20000 +6 dB", Pcm16({-20000}), false, g6, Pcm16({-32767})},
        {"16-bit truncates", Pcm16({1001}), false, 0.5, Pcm16({500})},
        {"24-bit -1 x2", Pcm24({-1}), false, 2.0, Pcm24({-2})},
        {"24-bit high", Pcm24({0x700000}), false, 2.0, Pcm24({0x7FFFFF})},
        {"24-bit low", Pcm24({-0x700000}), false, 2.0, Pcm24({-0x800000})},
        {"float 0.8 x2", Float32({0.8f}), true, 2.0, Float32({1.0f})},
        {"float -0.8 x2", Float32({-0.8f}), true, 2.0, Float32({-1.0f})},
        {"32-bit integer", Pcm32({0x60000000}), false, 2.0, Pcm32({2147483647})},
        {"32-bit integer low", Pcm32({-0x60000000}), false, 2.0, Pcm32({-2147483647})},
        {"8-bit centre", {128}, false, 0.01, {128}},
        {"8-bit centre up", {128}, false, 5.0, {128}},
        {"8-bit 0 halved", {0}, false, 0.5, {64}},
        {"8-bit limited", {250}, false, 4.0, {255}},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.what);
        Bytes s = c.sample;
        WAVGain::ScaleSample(s.data(), static_cast<int>(s.size()), c.isFloat, c.g);
        EXPECT_EQ(s, c.expected);
    }
}

TEST(WAVGainSamples, FadeOutRampsOverTheFrames)
{
    std::istringstream source(Mono16(2000, 10000));
    std::ostringstream temp;
    const FileInfoStruct facts = Facts(1, 16, 4000);
    // With 0 and -40 as the last two arguments a fade-out is expected, and the output holds the 44
    // header bytes ahead of the 4000 sample bytes.
    ASSERT_EQ(WAVGain::ProcessSamples(source, facts, false, temp, 0, -40), L"");
    const std::string out = temp.str();
    ASSERT_EQ(out.size(), 4044u);
    const Bytes bytes(out.begin(), out.end());
    // The expected factor falls linearly from 1 at frame 0 toward 0.01 at frame 2000. Frame 1000
    // gives 0.505, so 10000 becomes 5050; frame 1999 gives about 0.0105, so about 105.
    auto g = [](int i) { return i / 2000.0 * (0.01 - 1.0) + 1.0; };
    EXPECT_EQ(Sample16(bytes, 44), 10000);
    EXPECT_EQ(Sample16(bytes, 44 + 2 * 1000), static_cast<int>(std::trunc(10000 * g(1000))));
    EXPECT_EQ(Sample16(bytes, 44 + 2 * 1000), 5050);
    EXPECT_NEAR(Sample16(bytes, 44 + 2 * 1999), 105, 1);
}

TEST(WAVGainFades, TheFloorIsOnTheFirstAndTheLastFrame)
{
    // A fade-in of `in` frames rises from the floor at index 0 to 1 at index `in`: 50 of 100 gives
    // 0.01 + 0.5 × 0.99 = 0.505. A fade-out of `out` frames falls over out - 1 steps to the floor
    // on the last frame: 949 of 1000 gives 0.505. Overlapping fades multiply, as at index 5 of 10:
    // 0.505 × (0.01 + 4/9 × 0.99) = 0.505 × 0.45. Zero-length fades give 1.
    const double floor = 0.01; // -40 dB
    const struct {
        int64_t index, frames, in, out;
        double factor;
    } cases[] = {
        {0, 1000, 100, 0, floor},       {50, 1000, 100, 0, 0.505},
        {100, 1000, 100, 0, 1.0},       {999, 1000, 0, 101, floor},
        {899, 1000, 0, 101, 1.0},       {949, 1000, 0, 101, 0.505},
        {898, 1000, 0, 101, 1.0},       {0, 1, 0, 1, floor},
        {5, 10, 10, 10, 0.505 * 0.45},  {0, 10, 10, 10, floor},
        {9, 10, 10, 10, 0.901 * floor}, {3, 1000, 0, 0, 1.0},
    };
    for (const auto& c : cases)
        EXPECT_NEAR(WAVGain::FadeFactor(c.index, c.frames, c.in, c.out), c.factor, 1e-9)
            << c.index << " of " << c.frames << ", in " << c.in << ", out " << c.out;
}

TEST(WAVGainSamples, RefusesWidthsOutsideEightToThirtyNineBits)
{
    {
        // 4-bit stereo: one byte a frame.
        std::istringstream source(std::string(144, '\x11'));
        std::ostringstream temp;
        EXPECT_EQ(WAVGain::ProcessSamples(source, Facts(2, 4, 100), false, temp, 6, 6), L"Not supported format.");
    }
    {
        std::istringstream source(std::string(144, '\x11'));
        std::ostringstream temp;
        EXPECT_EQ(WAVGain::ProcessSamples(source, Facts(1, 4, 100), false, temp, 6, 6), L"Not supported format.");
    }
}

TEST(WAVGainSamples, AFailedWriteGivesTheWriteMessage)
{
    // /dev/full opens but fails writes for lack of space; ProcessSamples must report this as
    // kWriteError.
    std::istringstream source(Mono16(200000, 1000));
    std::fstream full("/dev/full", std::ios::binary | std::ios::in | std::ios::out);
    ASSERT_TRUE(full.is_open());
    EXPECT_EQ(WAVGain::ProcessSamples(source, Facts(1, 16, 400000), false, full, 6, 6), kWriteError);
}

TEST(WAVGainSamples, BytesBehindTheWholeFramesStayAsTheyAre)
{
    // Three and a half frames of 16-bit stereo, then a pad byte and a chunk.
    std::string file = Mono16(7, 1000);
    file += std::string("\x01\x02"
                        "LIST\x04\x00\x00\x00INFO",
                        14);
    std::istringstream source(file);
    std::ostringstream temp;
    // The facts call the 14 data bytes 16-bit stereo, four bytes a frame, so only three whole
    // frames (12 bytes) are scaled; the last 2 data bytes and the 14 trailing ones pass through.
    FileInfoStruct facts = Facts(2, 16, 14, 14);
    ASSERT_EQ(WAVGain::ProcessSamples(source, facts, false, temp, -6, -6), L"");
    const std::string out = temp.str();
    ASSERT_EQ(out.size(), file.size());
    EXPECT_EQ(out.substr(0, 44), file.substr(0, 44));
    EXPECT_EQ(out.substr(44 + 12), file.substr(44 + 12)) << "the partial frame and the chunk";
    const Bytes bytes(out.begin(), out.end());
    // -6 dB is a factor of about 0.501, and 1000 × 0.501 truncates to 501.
    EXPECT_EQ(Sample16(bytes, 44), 501);
}

using WAVGainFileTest = WAVGainTest;

TEST_F(WAVGainFileTest, MatchesSoxWithinOneStep)
{
    if (!HaveTool("sox"))
        GTEST_SKIP() << "sox is not installed";
    // sox rounds where the gain truncates: one step apart. Its 24-bit results
    // also lie up to a step above the exact product (which >> 8 rounds down),
    // and its volume keeps about 24 bits, so 32-bit samples differ by up to
    // 2^9 steps.
    const struct {
        const char* file;
        int width;
        bool isFloat;
        int steps;
    } cases[] = {
        {"pcm16-stereo-44k.wav", 2, false, 1},
        {"pcm8-mono.wav", 1, false, 1},
        {"pcm24-extensible-sox.wav", 3, false, 2},
        {"pcm32-extensible-ffmpeg.wav", 4, false, 512},
        {"six-channels.wav", 2, false, 1},
        {"float32-fact.wav", 4, true, 0},
        {"list-before-data-ffmpeg.wav", 2, false, 1},
    };
    // For each gain, sox writes headerless raw samples with dither off (-D). The parser's data
    // offset and audio byte count locate the same samples in the processed file.
    for (int dB : {-6, 5}) {
        for (const auto& c : cases) {
            SCOPED_TRACE(std::string(c.file) + " " + std::to_string(dB));
            const std::string path = Copy(c.file);
            const Bytes before = ReadFileBytes(path);
            const std::string raw = m_Work + "/sox.raw";
            const double g = std::pow(10.0, dB / 20.0);
            ASSERT_EQ(
                std::system(
                    ("sox -D '" + path + "' -t raw '" + raw + "' vol " + std::to_string(g) + " 2>/dev/null").c_str()),
                0);
            WavParser parser;
            ASSERT_TRUE(parser.Open(Utf8ToWString(path), true, nullptr));
            const uint64_t offset = parser.GetFileInfo()->m_nDataOffset;
            const uint64_t bytes = WavParser::AudioBytes(*parser.GetFileInfo());
            parser.Close();

            ASSERT_EQ(m_Gain.ApplyGain(Utf8ToWString(path), dB, false, nullptr), L"");
            const Bytes after = ReadFileBytes(path);
            const Bytes oracle = ReadFileBytes(raw);
            ASSERT_EQ(after.size(), before.size());
            ASSERT_EQ(oracle.size(), bytes);
            // Bytes before the data and everything after the audio bytes must be untouched.
            EXPECT_TRUE(std::equal(before.begin(), before.begin() + static_cast<long>(offset), after.begin()));
            EXPECT_TRUE(std::equal(before.begin() + static_cast<long>(offset + bytes), before.end(),
                                   after.begin() + static_cast<long>(offset + bytes)));
            int worst = 0;
            for (uint64_t i = 0; i < bytes; i += static_cast<uint64_t>(c.width)) {
                const unsigned char* ours = after.data() + offset + i;
                const unsigned char* theirs = oracle.data() + i;
                if (c.isFloat) {
                    float a = 0, b = 0;
                    std::memcpy(&a, ours, 4);
                    std::memcpy(&b, theirs, 4);
                    ASSERT_NEAR(a, b, 1e-6) << i;
                    continue;
                }
                // Samples are assembled little-endian; above 8 bits, (x ^ sign) - sign
                // sign-extends, so 16-bit 0xFFFF gives 0x7FFF - 0x8000 = -1. 8-bit samples are
                // unsigned and compared raw.
                int64_t a = 0, b = 0;
                for (int k = 0; k < c.width; ++k) {
                    a |= int64_t(ours[k]) << (8 * k);
                    b |= int64_t(theirs[k]) << (8 * k);
                }
                if (c.width > 1) {
                    const int64_t sign = int64_t(1) << (8 * c.width - 1);
                    a = (a ^ sign) - sign;
                    b = (b ^ sign) - sign;
                }
                worst = std::max<int>(worst, static_cast<int>(std::llabs(a - b)));
            }
            EXPECT_LE(worst, c.steps);
        }
    }
}

TEST_F(WAVGainFileTest, NormalisingMeasuresEveryChannel)
{
    // Alternates silent frames with frames of the given values, so a peak in one channel alone
    // must still be found.
    auto stereo = [](int16_t left, int16_t right) {
        std::vector<int16_t> s;
        for (int i = 0; i < 4410; ++i) {
            s.push_back(i % 2 ? left : 0);
            s.push_back(i % 2 ? right : 0);
        }
        return Pcm16(s);
    };
    const struct {
        const char* what;
        Bytes data;
        int dB;
    } cases[] = {
        {"peaks 64 and 191", Pcm16({-16384, 0, 16128, 0, 0, 0, 0, 0}), 6},
        {"touching 0", Pcm16({-32768, 0, 0, 0}), 0},
        {"touching 255", Pcm16({32767, 0, 0, 0}), 0},
        {"digital zero", Pcm16({0, 0, 0, 0}), 42},
        {"the right channel is louder", stereo(100, -32768), 0},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.what);
        WavLayout l;
        while (l.m_Data.size() < 4410 * 4)
            l.m_Data.insert(l.m_Data.end(), c.data.begin(), c.data.end());
        const std::string path = Write("n.wav", l);
        int dB = -1;
        ASSERT_TRUE(WAVGain::GetNormalizeGain(Utf8ToWString(path), &dB));
        EXPECT_EQ(dB, c.dB);
    }
    // A file that cannot be measured returns false and leaves the output as it was, so the seeded
    // 7 stays.
    int dB = 7;
    EXPECT_FALSE(WAVGain::GetNormalizeGain(m_Temp.WFile("missing.wav"), &dB));
    EXPECT_EQ(dB, 7);
}

TEST_F(WAVGainFileTest, NormalisingNeverClips)
{
    // Sines of one second whose peaks leave 5.5 to 6.0 dB of headroom (and
    // some other headrooms), on either polarity.
    const struct {
        double headroomDb;
        int dB;
    } cases[] = {{5.5, 5}, {5.68, 5}, {5.9, 5}, {5.99, 5}, {2.6, 2}, {0.9, 0}, {12.4, 12}};
    for (const auto& c : cases) {
        for (const int sign : {1, -1}) {
            SCOPED_TRACE(std::to_string(c.headroomDb) + " dB, sign " + std::to_string(sign));
            // The left channel carries a 441 Hz sine with the chosen peak and the right channel
            // half of it, so the left alone sets the gain.
            const double peak = 32768.0 * std::pow(10.0, -c.headroomDb / 20.0);
            std::vector<int16_t> s;
            for (int i = 0; i < 44100; ++i) {
                const auto v = static_cast<int16_t>(
                    std::lround(sign * peak * std::sin(2 * M_PI * 441.0 * i / 44100.0)));
                s.push_back(v);
                s.push_back(static_cast<int16_t>(v / 2));
            }
            WavLayout l;
            l.m_Data = Pcm16(s);
            const std::string path = Write("n.wav", l);
            int dB = -1;
            ASSERT_TRUE(WAVGain::GetNormalizeGain(Utf8ToWString(path), &dB));
            EXPECT_EQ(dB, c.dB);
            // After normalising, no sample may reach ±32767, and the loudest must be the rounded
            // peak raised by the measured dB, within two steps.
            ASSERT_EQ(m_Gain.ApplyGain(Utf8ToWString(path), 0, true, nullptr), L"");
            const Bytes after = ReadFileBytes(path);
            int loudest = 0;
            int atFullScale = 0;
            for (size_t at = 44; at + 1 < after.size(); at += 2) {
                const int v = Sample16(after, at);
                loudest = std::max(loudest, std::abs(v));
                atFullScale += v >= 32767 || v <= -32767;
            }
            EXPECT_EQ(atFullScale, 0);
            EXPECT_LT(loudest, 32767);
            // Raised by the whole dB it measured.
            EXPECT_NEAR(loudest, std::lround(peak) * std::pow(10.0, c.dB / 20.0), 2.0);
        }
    }
}

TEST_F(WAVGainFileTest, ZeroDecibelsDoesNothing)
{
    const std::string path = Copy("pcm16-stereo-44k.wav");
    const Bytes before = ReadFileBytes(path);
    // A 0 dB gain must leave the file byte for byte as it was, with nothing reported by
    // Leftovers().
    EXPECT_EQ(m_Gain.ApplyGain(Utf8ToWString(path), 0, false, nullptr), L"");
    EXPECT_EQ(ReadFileBytes(path), before);
    EXPECT_EQ(Leftovers(), 0);
}

TEST_F(WAVGainFileTest, FailuresLeaveTheFileAsItWas)
{
    // A missing file or envelope: EveryGainTest; here an MP3 file.
    const std::string mp3 = Copy("cbr-128-stereo.mp3");
    const Bytes before = ReadFileBytes(mp3);
    // Each entry point refuses the MP3 with its own message: plain gain, normalise and a null
    // envelope.
    EXPECT_EQ(m_Gain.ApplyGain(Utf8ToWString(mp3), 6, false, nullptr), L"Unable to apply gain.");
    EXPECT_EQ(m_Gain.ApplyGain(Utf8ToWString(mp3), 6, true, nullptr), L"Invalid gain value.");
    EXPECT_EQ(m_Gain.ApplyEnvelope(Utf8ToWString(mp3), nullptr, nullptr), L"Invalid gain parameters.");
    EXPECT_EQ(ReadFileBytes(mp3), before);
}

TEST_F(WAVGainFileTest, AControllerRegisteredBeforeStays)
{
    const std::string path = Copy("pcm16-stereo-44k.wav");
    // A controller the registry already holds must survive FadeIn. After it is released, FadeOut
    // makes and returns its own, leaving the count at zero.
    IFormatController* held = Registry()->Open(Utf8ToWString(path), nullptr);
    ASSERT_NE(held, nullptr);
    EXPECT_EQ(m_Gain.FadeIn(Utf8ToWString(path), nullptr), L"");
    EXPECT_TRUE(Registry()->Contains(held));
    Registry()->Release(held);
    // One made by the call is given back.
    EXPECT_EQ(m_Gain.FadeOut(Utf8ToWString(path), nullptr), L"");
    EXPECT_EQ(Registry()->GetCount(), 0);
}

TEST_F(WAVGainFileTest, TheEnvelopeScalesOnlyTheFadedFrames)
{
    // One second of 16-bit stereo at 10000, a LIST behind it.
    WavLayout l;
    l.m_Data = Pcm16(std::vector<int16_t>(88200, 10000));
    l.m_After = {ListComment("kept")};
    const std::string path = Write("f.wav", l);
    const Bytes before = ReadFileBytes(path);
    Multiplicator envelope;
    // Fragments of 100 at 0 and 900 out of 1000 map to the first and last tenth of the second.
    // Frames 0-4409 rise from -40 dB and frames 39690-44099 fall to it, each frame being 4 bytes.
    envelope.SetLength(1000);
    envelope.AddFragment(0, 100, -40.0, 0.0);
    envelope.AddFragment(900, 100, 0.0, -40.0);
    ASSERT_EQ(m_Gain.ApplyEnvelope(Utf8ToWString(path), &envelope, nullptr), L"");
    const Bytes after = ReadFileBytes(path);
    ASSERT_EQ(after.size(), before.size());
    const size_t fadeEnd = 44 + 4410 * 4;
    const size_t fadeStart = 44 + 39690 * 4;
    EXPECT_TRUE(std::equal(before.begin() + fadeEnd, before.begin() + fadeStart, after.begin() + fadeEnd));
    EXPECT_TRUE(std::equal(before.begin() + 44 + 176400, before.end(), after.begin() + 44 + 176400));
    // -40 dB of 10000 is about 100 on both channels of the first frame. The last frame must be
    // well below the original, and the fade-in's final frame still under it.
    EXPECT_NEAR(Sample16(after, 44), 100, 1); // -40 dB
    EXPECT_NEAR(Sample16(after, 46), 100, 1);
    EXPECT_LT(Sample16(after, 44 + 176396), 250);
    EXPECT_LT(Sample16(after, 44 + 4409 * 4), 10000);
}

} // namespace
