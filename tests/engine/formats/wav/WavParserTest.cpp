/*
 * Tests WavParser against fixture files and against WAV files built from a WavLayout in a per-test
 * temporary directory. Most tests write a layout with Write, open it with Open, and then read the
 * results through GetFileInfo, GetPeaks, GetWaveform, WriteRange or ConvertBlock. Each of those
 * calls follows a successful Open on the same parser. Failed opens must leave the parser
 * unreadable. Range copies go through CopyRange, which hands WriteRange a truncated fstream and
 * reads the bytes back. The last test opens through descriptors and checks that the parser keeps
 * reading the file it was opened on when the path is renamed over.
 */
#include "engine/formats/wav/WavParser.h"

#include "engine/StringConv.h"
#include "tests/support/TestSupport.h"
#include "tests/support/WavBuilder.h"

#include <gtest/gtest.h>

#include <climits>
#include <cmath>
#include <cstdlib>
#include <cstring>
#include <fstream>
#include <limits>
#include <sstream>
#include <string>
#include <vector>

#include <fcntl.h>
#include <sys/stat.h>
#include <unistd.h>

namespace {

using Bytes = std::vector<unsigned char>;

// Expected facts for one fixture. dataOffset is the byte where audio begins and audioBytes is its
// length. The test derives the duration from these, so none is stored here.
struct FixtureFacts {
    const char* file;
    int rate;
    int channels;
    int bits;
    bool isFloat;
    uint64_t dataOffset;
    uint64_t audioBytes;
};

// The layouts sox and ffmpeg write (see make-fixtures.sh).
const FixtureFacts kFixtures[] = {
    {"pcm16-stereo-44k.wav", 44100, 2, 16, false, 44, 44100},
    {"pcm8-mono.wav", 44100, 1, 8, false, 44, 11025},
    {"pcm24-extensible-sox.wav", 44100, 2, 24, false, 80, 66150},
    {"pcm32-extensible-ffmpeg.wav", 44100, 2, 32, false, 102, 88200},
    {"float32-fact.wav", 44100, 2, 32, true, 58, 88200},
    {"float32-extensible.wav", 44100, 2, 32, true, 114, 88200},
    {"list-before-data-ffmpeg.wav", 44100, 2, 16, false, 78, 44100},
    {"six-channels.wav", 44100, 6, 16, false, 80, 132300},
    {"pipe-sizes-ffff.wav", 44100, 2, 16, false, 78, 44100},
    {"pcm16-mono-22k.wav", 22050, 1, 16, false, 44, 44100},
};

// Owns the temporary directory, which lives as long as the test, so every written path stays valid
// until the test ends.
class WavParserTest : public ::testing::Test {
protected:
    std::wstring Write(const std::string& name, const WavLayout& layout)
    {
        const std::string path = m_Dir.File(name);
        // This is EXPECT rather than ASSERT, so the path is still returned after a failed write;
        // the caller's Open then fails on it.
        EXPECT_TRUE(WriteWav(path, layout));
        // Open takes wide paths, so the UTF-8 path is converted.
        return Utf8ToWString(path);
    }

    ScopedTempDir m_Dir;
};

// Interleaved 16-bit frames whose channel c of frame i is i * 8 + c.
Bytes Counting16(int frames, int channels)
{
    // Each value is i * 8 + c, which tells frames and channels apart in copied bytes. For example,
    // frame 2, channel 1 holds 17.
    std::vector<int16_t> s;
    for (int i = 0; i < frames; ++i)
        for (int c = 0; c < channels; ++c)
            s.push_back(static_cast<int16_t>(i * 8 + c));
    return Pcm16(s);
}

// Copies a range into a fresh file and returns its bytes.
Bytes CopyRange(WavParser& parser, const std::string& path, int start, int length, FileInfoStruct target)
{
    // With in, out and trunc together, the file is created empty, and WriteRange gets a stream it
    // can both write and seek.
    std::fstream out(path, std::ios::in | std::ios::out | std::ios::binary | std::ios::trunc);
    // target is a local copy, so whatever WriteRange does with it stays inside this call.
    EXPECT_TRUE(parser.WriteRange(start, length, out, &target, nullptr));
    // Closing flushes the stream before the file is read back.
    out.close();
    return ReadFileBytes(path);
}

// Each fixture must report its layout, and the duration and peak count derived from its bytes.
TEST_F(WavParserTest, FixturesOpenWithTheirLayout)
{
    for (const FixtureFacts& f : kFixtures) {
        SCOPED_TRACE(f.file);
        WavParser parser;
        ASSERT_TRUE(parser.Open(WFixturePath(f.file), true, nullptr));
        const FileInfoStruct* info = parser.GetFileInfo();
        EXPECT_EQ(info->m_nType, FT_WAV);
        EXPECT_EQ(info->m_nSampleRate, f.rate);
        EXPECT_EQ(info->m_nChannels, f.channels);
        EXPECT_EQ(info->m_nBitsPerSample, f.bits);
        EXPECT_EQ(parser.IsFloat(), f.isFloat);
        EXPECT_EQ(info->m_nDataOffset, f.dataOffset);
        EXPECT_EQ(WavParser::AudioBytes(*info), f.audioBytes);
        // The duration is in whole milliseconds, truncated. pcm8-mono: 11025 bytes at 44100 bytes
        // a second gives 250 ms.
        const unsigned int duration = static_cast<unsigned int>(f.audioBytes * 1000 / info->m_nByteRate);
        EXPECT_EQ(info->m_nDuration, duration);
        // There is one peak entry per 10 ms, so 250 ms gives 25 entries.
        EXPECT_EQ(parser.GetPeaks()->size(), duration / 10);
        // The name holds only the file name, not the fixture directory.
        EXPECT_EQ(info->m_sName, Utf8ToWString(f.file));
    }
}

TEST_F(WavParserTest, FixtureFactsMatchFfprobe)
{
    // The comparison needs an external tool, so the test is skipped when the tool is absent.
    if (!HaveTool("ffprobe"))
        GTEST_SKIP() << "ffprobe is not installed";
    for (const FixtureFacts& f : kFixtures) {
        SCOPED_TRACE(f.file);
        int status = 0;
        std::istringstream out(RunCommand("ffprobe -v error -show_entries stream=sample_rate,channels,bits_per_sample"
                                          ":format=duration -of csv=p=0 '"
                                              + FixturePath(f.file) + "'",
                                          &status));
        ASSERT_EQ(status, 0);
        int rate = 0, channels = 0, bits = 0;
        char comma = 0;
        double seconds = 0.0;
        // The stream reads rate, channels and bits separated by commas, then the duration from the
        // following line.
        out >> rate >> comma >> channels >> comma >> bits >> seconds;
        WavParser parser;
        ASSERT_TRUE(parser.Open(WFixturePath(f.file), true, nullptr));
        const FileInfoStruct* info = parser.GetFileInfo();
        EXPECT_EQ(info->m_nSampleRate, rate);
        EXPECT_EQ(info->m_nChannels, channels);
        EXPECT_EQ(info->m_nBitsPerSample, bits);
        // A tolerance of 1 ms absorbs the truncation to whole milliseconds.
        EXPECT_NEAR(info->m_nDuration, seconds * 1000.0, 1.0);
    }
}

// Each layout changes one field from the defaults, so that field alone explains the refusal.
TEST_F(WavParserTest, RefusesWhatItCannotReadAsLinearPcm)
{
    WavLayout junkFirst;
    WavLayout zeroChannels;
    zeroChannels.m_nChannels = 0;
    // The byte rate is set here so that only the channel count is wrong.
    zeroChannels.m_nByteRate = 176400;
    WavLayout zeroRate;
    zeroRate.m_nRate = 0;
    zeroRate.m_nByteRate = 176400;
    WavLayout zeroByteRate;
    zeroByteRate.m_nByteRate = 0;
    WavLayout zeroFrame; // 4 bits a second: no whole byte a frame
    zeroFrame.m_nChannels = 1;
    // At the 44100 Hz rate, 22050 bytes a second is half a byte a frame.
    zeroFrame.m_nByteRate = 22050;
    WavLayout ulaw;
    ulaw.m_nTag = 7;
    WavLayout float16;
    float16.m_nTag = 3;
    WavLayout shortExtensible;
    shortExtensible.m_nTag = 0xFFFE;
    shortExtensible.m_nFmtSize = 18;
    WavLayout extensibleAlaw;
    extensibleAlaw.m_nTag = 0xFFFE;
    extensibleAlaw.m_nFmtSize = 40;
    extensibleAlaw.m_nSubFormat = 6;
    WavLayout tooLong; // 1 byte a second: over INT_MAX ms
    tooLong.m_nChannels = 1;
    tooLong.m_nRate = 1;
    tooLong.m_nBits = 8;
    // 2 200 000 bytes at 1 byte a second is 2.2e12 ms, far over INT_MAX.
    tooLong.m_Data.assign(2200000, 128);
    WavLayout emptyData;
    WavLayout noData;
    // Cut at 36 bytes, the file keeps RIFF, WAVE and fmt but has no data chunk.
    noData.m_nTruncateTo = 36;
    WavLayout riffOnly;
    riffOnly.m_nTruncateTo = 30;

    const struct {
        const char* what;
        WavLayout layout;
    } cases[] = {
        {"zero channels", zeroChannels},
        {"zero rate", zeroRate},
        {"zero byte rate", zeroByteRate},
        {"zero frame size", zeroFrame},
        {"mu-law", ulaw},
        {"16-bit float", float16},
        {"extensible without sub-format", shortExtensible},
        {"extensible A-law", extensibleAlaw},
        {"over INT_MAX ms", tooLong},
        {"empty data chunk", emptyData},
        {"no data chunk", noData},
        {"ends before byte 34", riffOnly},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.what);
        WavLayout layout = c.layout;
        // Every case except the empty data chunk gets 100 stereo frames of audio, so missing audio
        // is never what refuses it.
        if (layout.m_Data.empty() && std::string(c.what) != "empty data chunk")
            layout.m_Data = Counting16(100, 2);
        WavParser parser;
        EXPECT_FALSE(parser.Open(Write("bad.wav", layout), true, nullptr));
        uint8_t b[4];
        // After a failed Open, ReadAt must return nothing.
        EXPECT_EQ(parser.ReadAt(b, 4, 0), 0u) << "the stream stays closed";
    }
    for (const char* fixture : {"float64-refused.wav", "alaw-refused.wav"}) {
        WavParser parser;
        EXPECT_FALSE(parser.Open(WFixturePath(fixture), true, nullptr)) << fixture;
    }
    // A JUNK chunk before fmt is not looked behind.
    Bytes junk = BuildWav(junkFirst);
    const Bytes chunk = {'J', 'U', 'N', 'K', 4, 0, 0, 0, 0, 0, 0, 0};
    // The JUNK chunk goes right after "WAVE", at byte 12, where fmt is expected.
    junk.insert(junk.begin() + 12, chunk.begin(), chunk.end());
    ASSERT_TRUE(WriteFileBytes(m_Dir.File("junk.wav"), junk));
    WavParser parser;
    EXPECT_FALSE(parser.Open(m_Dir.WFile("junk.wav"), true, nullptr));
    // The same parser also refuses a path that does not exist.
    EXPECT_FALSE(parser.Open(m_Dir.WFile("missing.wav"), true, nullptr));
}

// Each case must land on the true data chunk and report 100 ms: 4410 stereo 16-bit frames are
// 17640 bytes at 176400 bytes a second.
TEST_F(WavParserTest, FindsTheDataChunkBehindOtherChunks)
{
    const Bytes data = Counting16(4410, 2);
    WavLayout fmt18;
    fmt18.m_nFmtSize = 18;
    fmt18.m_Data = data;
    // The byte search alone would stop at "data" inside the comment.
    WavLayout metadata;
    metadata.m_Before = {ListComment("metadata")};
    metadata.m_Data = data;
    WavLayout trailing;
    trailing.m_nChannels = 1;
    trailing.m_nBits = 8;
    // 4411 bytes of 8-bit mono gives 100 ms. The odd length puts a pad byte before the LIST chunk,
    // and that pad must not count as audio.
    trailing.m_Data.assign(4411, 0x90);
    trailing.m_After = {ListComment("after")};
    const struct {
        const char* what;
        WavLayout layout;
        uint64_t offset;
    } cases[] = {
        {"fmt 18", fmt18, 46},
        {"data in a LIST text", metadata, 44 + 8 + ListComment("metadata").m_Bytes.size()},
        {"LIST after odd data", trailing, 44},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.what);
        WavParser parser;
        ASSERT_TRUE(parser.Open(Write("x.wav", c.layout), true, nullptr));
        const FileInfoStruct* info = parser.GetFileInfo();
        EXPECT_EQ(info->m_nDataOffset, c.offset);
        EXPECT_EQ(WavParser::AudioBytes(*info), c.layout.m_Data.size());
        EXPECT_EQ(info->m_nDuration, 100u);
        EXPECT_EQ(parser.GetPeaks()->size(), 10u);
    }
    // A chunk whose size runs off the file leaves the walk to the byte search.
    WavLayout broken;
    // The 10-byte junk chunk sits right after fmt, so its size field is at bytes 40 to 43.
    broken.m_Before = {RiffChunk{"junk", Bytes(10, 0)}};
    broken.m_Data = data;
    Bytes bytes = BuildWav(broken);
    // The size becomes 0xFFFF, past the end of the file, so the chunk walk gives up.
    bytes[40] = 0xFF; // the junk chunk's size: beyond the file
    bytes[41] = 0xFF;
    ASSERT_TRUE(WriteFileBytes(m_Dir.File("broken.wav"), bytes));
    WavParser parser;
    ASSERT_TRUE(parser.Open(m_Dir.WFile("broken.wav"), true, nullptr));
    // The byte search finds "data" at 36 + 8 + 10 = 54, so the audio starts 8 bytes later, at 62.
    EXPECT_EQ(parser.GetFileInfo()->m_nDataOffset, 62u);
}

TEST_F(WavParserTest, TheAudioEndsWithTheDataChunkOrTheFile)
{
    // 10 000 ms of 16-bit stereo with a pad byte and a LIST behind it.
    WavLayout tagged;
    tagged.m_Data.assign(1764000, 0);
    tagged.m_After = {ListComment("a comment of some length")};
    // A recording cut short: the header promises three times what is there.
    WavLayout truncated;
    // The header promises 529 203 bytes, but only 176 403 are kept.
    truncated.m_Data.assign(176400 * 3 + 3, 0);
    truncated.m_nTruncateTo = 44 + 176400 + 3;
    const struct {
        const char* what;
        WavLayout layout;
        uint64_t bytes;
        unsigned int duration;
    } cases[] = {
        {"trailing LIST", tagged, 1764000, 10000},
        {"truncated, partial frame", truncated, 176400, 1000},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.what);
        WavParser parser;
        ASSERT_TRUE(parser.Open(Write("x.wav", c.layout), true, nullptr));
        const FileInfoStruct* info = parser.GetFileInfo();
        EXPECT_EQ(info->m_nByteRate, 176400u);
        EXPECT_EQ(WavParser::AudioBytes(*info), c.bytes);
        EXPECT_EQ(info->m_nDuration, c.duration);
        EXPECT_EQ(parser.GetPeaks()->size(), c.duration / 10);
    }
}

TEST_F(WavParserTest, TheByteRateDecidesTheSampleWidth)
{
    WavLayout layout;
    // Only the bits field says 24. The parser takes 16 bits and 4-byte frames from the byte rate
    // and block align, so 44100 frames last 1000 ms.
    layout.m_nBitsField = 24; // byte rate and block align say 16-bit stereo
    layout.m_Data = Counting16(44100, 2);
    WavParser parser;
    ASSERT_TRUE(parser.Open(Write("x.wav", layout), true, nullptr));
    EXPECT_EQ(parser.GetFileInfo()->m_nBitsPerSample, 16);
    EXPECT_EQ(parser.FrameSize(), 4);
    EXPECT_EQ(parser.GetFileInfo()->m_nDuration, 1000u);
}

TEST_F(WavParserTest, ShortFilesOpenWithAnEmptyTable)
{
    WavLayout layout;
    // 1600 bytes at 176400 a second is 9.07 ms, truncated to 9. That is under one 10 ms entry, so
    // the peak table is empty.
    layout.m_Data = Counting16(400, 2); // 9 ms
    WavParser parser;
    RecordingProgress progress(250);
    ASSERT_TRUE(parser.Open(Write("x.wav", layout), true, &progress));
    EXPECT_EQ(parser.GetFileInfo()->m_nDuration, 9u);
    EXPECT_TRUE(parser.GetPeaks()->empty());
    // Progress reports only the single value 300 here.
    EXPECT_EQ(progress.m_Values, std::vector<int>{300});
    EXPECT_FALSE(parser.Refresh());
    EXPECT_TRUE(parser.SaveTags());
    // Each entry still covers 10 ms, even with no entries.
    EXPECT_EQ(parser.GetPeakDuration(), 10.0);
}

// Every case maps to 0 to 255 with silence at 0x80. For integers wider than 8 bits, the cases
// match the top byte with its sign bit flipped: 0x7FFF gives 0xFF. Floats are clamped to ±1, and
// NaN counts as silence.
TEST(WavPeakValue, MapsEveryFormatOntoTheSameScale)
{
    const struct {
        Bytes sample;
        bool isFloat;
        uint8_t value;
    } cases[] = {
        {{0xFF, 0x7F}, false, 0xFF},       {{0x00, 0x80}, false, 0x00},
        {{0x00, 0x00}, false, 0x80},       {{0x37}, false, 0x37},
        {{0x00, 0x00, 0x80}, false, 0x00}, {{0xFF, 0xFF, 0xFF, 0x7F}, false, 0xFF},
        {Float32({0.0f}), true, 128},      {Float32({-1.0f}), true, 0},
        {Float32({1.0f}), true, 255},      {Float32({4.0f}), true, 255},
        {Float32({-0.5f}), true, 64},      {Float32({std::numeric_limits<float>::quiet_NaN()}), true, 128},
    };
    for (const auto& c : cases)
        EXPECT_EQ(WavParser::PeakValue(c.sample.data(), static_cast<int>(c.sample.size()), c.isFloat), c.value);
}

TEST_F(WavParserTest, PeaksFollowChannelZeroPerTenMilliseconds)
{
    // Channel 0 rises through the buckets, channel 1 stays loud.
    std::vector<int16_t> s;
    for (int i = 0; i < 4410; ++i) {
        // Each 441-frame bucket of channel 0 holds -32768 + 2560k. As unsigned, its top byte is
        // 0x80 + 10k, which flips to 10k. Channel 1 would read 0xFF if it were used.
        s.push_back(static_cast<int16_t>((i / 441) * 256 * 10 - 32768));
        s.push_back(32767);
    }
    WavLayout layout;
    layout.m_Data = Pcm16(s);
    WavParser parser;
    ASSERT_TRUE(parser.Open(Write("x.wav", layout), true, nullptr));
    const std::vector<GraphSample>& peaks = *parser.GetPeaks();
    ASSERT_EQ(peaks.size(), 10u);
    for (int k = 0; k < 10; ++k) {
        EXPECT_EQ(peaks[k].m_nMin, k * 10) << k;
        EXPECT_EQ(peaks[k].m_nMax, k * 10) << k;
    }
    // Zoomed out the table answers; zoomed in the file does, alike.
    std::vector<GraphSample> table;
    std::vector<GraphSample> file;
    // Five points over 100 ms cover 20 ms each, two table entries apiece. So point k spans k * 20
    // to k * 20 + 10, and the reads at both zoom values must match.
    ASSERT_TRUE(parser.GetWaveform(0, 100, &table, 5, 20.0));
    ASSERT_TRUE(parser.GetWaveform(0, 100, &file, 5, 1.0));
    ASSERT_EQ(table.size(), 5u);
    ASSERT_EQ(file.size(), 5u);
    for (int k = 0; k < 5; ++k) {
        EXPECT_EQ(table[k].m_nMin, k * 20);
        EXPECT_EQ(table[k].m_nMax, k * 20 + 10);
        EXPECT_EQ(file[k].m_nMin, table[k].m_nMin);
        EXPECT_EQ(file[k].m_nMax, table[k].m_nMax);
    }
    std::vector<GraphSample> none;
    // Asking for zero points succeeds and leaves the output empty.
    EXPECT_TRUE(parser.GetWaveform(0, 100, &none, 0, 1.0));
    EXPECT_TRUE(none.empty());
}

TEST_F(WavParserTest, MinMaxPointsBucketsByTheValuesBytePosition)
{
    WavLayout layout;
    layout.m_Data = Counting16(10, 2);
    WavParser parser;
    ASSERT_TRUE(parser.Open(Write("x.wav", layout), true, nullptr));
    // 8 bytes, 3 points: boundaries at 2.67 and 5.33; values at bytes 1 and 5.
    const Bytes bytes = Pcm16({0x7FFF, 0, int16_t(0x8000), 0});
    std::vector<GraphSample> out;
    // The third bucket holds no value, so only two points come back. Only channel 0's top bytes,
    // 0xFF and 0x00, are counted.
    ASSERT_TRUE(parser.MinMaxPoints(bytes.data(), bytes.size(), &out, 3));
    ASSERT_EQ(out.size(), 2u);
    EXPECT_EQ(out[0].m_nMin, 0xFF);
    EXPECT_EQ(out[1].m_nMin, 0x00);
    out.clear();
    // An empty buffer is refused.
    EXPECT_FALSE(parser.MinMaxPoints(bytes.data(), 0, &out, 3));
}

TEST_F(WavParserTest, WriteRangeCopiesTheFramesOfTheRange)
{
    WavLayout layout;
    // 441000 stereo frames last 10 s.
    layout.m_Data = Counting16(441000, 2); // 10 s
    WavParser parser;
    ASSERT_TRUE(parser.Open(Write("x.wav", layout), true, nullptr));
    // 500 ms from 1000 ms is 22050 frames of 4 bytes. They start 176400 bytes into the data, at
    // file offset 44 + 176400.
    const Bytes part = CopyRange(parser, m_Dir.File("part.raw"), 1000, 500, *parser.GetFileInfo());
    ASSERT_EQ(part.size(), 22050u * 4);
    const size_t from = 44 + 176400;
    EXPECT_TRUE(std::equal(part.begin(), part.end(), layout.m_Data.begin() + (from - 44)));

    RecordingProgress progress(100);
    std::fstream out(m_Dir.File("p.raw"), std::ios::in | std::ios::out | std::ios::binary | std::ios::trunc);
    FileInfoStruct target = *parser.GetFileInfo();
    EXPECT_TRUE(parser.WriteRange(0, 10, out, &target, &progress));
    ASSERT_FALSE(progress.m_Values.empty());
    // The last progress value reported is 200.
    EXPECT_EQ(progress.m_Values.back(), 200);
    // 20000 ms is past the 10 s of data, so the copy is refused.
    EXPECT_FALSE(parser.WriteRange(20000, 10, out, &target, nullptr)) << "beyond the data";
}

TEST_F(WavParserTest, AFailedConversionFailsTheCopy)
{
    WavParser parser;
    ASSERT_TRUE(parser.Open(WFixturePath("pcm16-stereo-44k.wav"), true, nullptr));
    FileInfoStruct target = *parser.GetFileInfo();
    target.m_nBitsPerSample = 48; // no 6-byte samples
    std::fstream out(m_Dir.File("p.raw"), std::ios::in | std::ios::out | std::ios::binary | std::ios::trunc);
    EXPECT_FALSE(parser.WriteRange(0, 100, out, &target, nullptr));
    out.close();
    // A failed conversion must leave the output file empty.
    EXPECT_TRUE(ReadFileBytes(m_Dir.File("p.raw")).empty());
}

TEST_F(WavParserTest, ARangeToTheEndTakesTheLastWholeFrame)
{
    // One second of 24-bit stereo: 264 600 bytes a second, 1000 ms.
    WavLayout layout;
    layout.m_nBits = 24;
    // 88200 samples are 44100 stereo frames of 6 bytes, 264 600 bytes in all. The extra byte after
    // them is not a whole frame.
    std::vector<int32_t> s(88200, 5);
    layout.m_Data = Pcm24(s);
    layout.m_Data.push_back(0x11); // half a frame behind
    WavParser parser;
    ASSERT_TRUE(parser.Open(Write("x.wav", layout), true, nullptr));
    EXPECT_EQ(parser.GetFileInfo()->m_nDuration, 1000u);
    const Bytes whole = CopyRange(parser, m_Dir.File("w.raw"), 0, 1000, *parser.GetFileInfo());
    // The copy of the whole range leaves out the extra byte.
    EXPECT_EQ(whole.size(), 264600u);
    const Bytes tail = CopyRange(parser, m_Dir.File("t.raw"), 999, 5000, *parser.GetFileInfo());
    // A length past the end stops at the last whole frame. A start of 999 ms maps to frame 44055,
    // leaving 45 frames.
    EXPECT_EQ(tail.size(), (44100u - 44055u) * 6);
}

TEST_F(WavParserTest, ConvertsBetweenFormats)
{
    auto facts = [](int channels, int rate, int bits) {
        FileInfoStruct f;
        f.m_nChannels = static_cast<uint16_t>(channels);
        f.m_nSampleRate = rate;
        f.m_nBitsPerSample = static_cast<uint16_t>(bits);
        return f;
    };
    struct Case {
        const char* what;
        WavLayout source;
        FileInfoStruct target;
        Bytes expected;
    };
    WavLayout mono8;
    mono8.m_nChannels = 1;
    mono8.m_nBits = 8;
    mono8.m_Data = {0x80, 0xFF, 0x00};
    WavLayout stereo16;
    stereo16.m_Data = Pcm16({0x7FFF, 1, int16_t(0x8000), 2, 0x1234, 3, 0x5678, 4});
    WavLayout half;
    half.m_nChannels = 1;
    half.m_Data = Pcm16({1, 2, 3, 4, 5, 6});
    WavLayout doubled = half;
    doubled.m_nRate = 22050;
    WavLayout six;
    six.m_nChannels = 6;
    six.m_Data = Pcm16({1, 2, 3, 4, 5, 6, 11, 12, 13, 14, 15, 16});
    WavLayout wide = stereo16;
    WavLayout floats;
    floats.m_nTag = 3;
    floats.m_nBits = 32;
    floats.m_Data = Float32({0.5f, 1.0f, -1.0f, std::numeric_limits<float>::quiet_NaN()});
    WavLayout stereoTo8 = stereo16;
    const Case cases[] = {
        {"8-bit mono to 16-bit stereo", mono8, facts(2, 44100, 16),
         Pcm16({0, 0, int16_t(0x7F00), int16_t(0x7F00), int16_t(0x8000), int16_t(0x8000)})},
        {"16-bit to 8-bit", stereo16, facts(2, 44100, 8), {0xFF, 0x80, 0x00, 0x80, 0x92, 0x80, 0xD6, 0x80}},
        {"stereo to mono keeps channel 0", stereo16, facts(1, 44100, 16),
         Pcm16({0x7FFF, int16_t(0x8000), 0x1234, 0x5678})},
        {"44.1 to 22.05 kHz", half, facts(1, 22050, 16), Pcm16({1, 3, 5})},
        {"22.05 to 44.1 kHz", doubled, facts(1, 44100, 16), Pcm16({1, 1, 2, 2, 3, 3, 4, 4, 5, 5, 6, 6})},
        {"six channels kept", six, facts(6, 44100, 16), six.m_Data},
        {"stereo into four channels, 8-bit silence",
         stereoTo8,
         facts(4, 44100, 8),
         {0xFF, 0x80, 0x80, 0x80, 0x00, 0x80, 0x80, 0x80, 0x92, 0x80, 0x80, 0x80, 0xD6, 0x80, 0x80, 0x80}},
        {"16-bit to 24-bit", wide, facts(2, 44100, 24),
         Pcm24({0x7FFF00, 0x100, int32_t(0xFF800000), 0x200, 0x123400, 0x300, 0x567800, 0x400})},
        {"float limited to 32-bit integer", floats, facts(2, 44100, 32),
         Pcm32({0x40000000, 0x7FFFFFFF, int32_t(0x80000000), 0})},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.what);
        WavParser parser;
        WavLayout source = c.source;
        // Enough frames for one peak entry; the first frames are the case's.
        const size_t caseBytes = source.m_Data.size();
        const int frame = source.m_nChannels * source.m_nBits / 8;
        // The case's bytes are repeated up to 20 ms of audio, frame * rate / 50 bytes, so Open
        // succeeds with a peak entry. Only the first caseBytes are converted, so expected matches
        // the case's own samples.
        while (source.m_Data.size() < static_cast<size_t>(frame * source.m_nRate / 50))
            source.m_Data.insert(source.m_Data.end(), c.source.m_Data.begin(), c.source.m_Data.end());
        ASSERT_TRUE(parser.Open(Write("x.wav", source), true, nullptr));
        std::vector<uint8_t> out;
        ASSERT_TRUE(parser.ConvertBlock(source.m_Data.data(), caseBytes, c.target, &out));
        EXPECT_EQ(Bytes(out.begin(), out.end()), c.expected);
    }
}

TEST(WavConvertSample, RefusesWidthsOutsideOneToFour)
{
    uint8_t in[8] = {1, 2, 3, 4, 5, 6, 7, 8};
    uint8_t out[8] = {};
    // Input width 5, output width 0, and float at any width but 4 are all refused.
    EXPECT_FALSE(WavParser::ConvertSample(in, 5, false, out, 2));
    EXPECT_FALSE(WavParser::ConvertSample(in, 2, false, out, 0));
    EXPECT_FALSE(WavParser::ConvertSample(in, 2, true, out, 2)) << "float other than 32-bit";
}

TEST_F(WavParserTest, WriteHeaderCopiesTheHeaderWithANewSize)
{
    WavParser parser;
    ASSERT_TRUE(parser.Open(WFixturePath("list-before-data-ffmpeg.wav"), true, nullptr));
    std::ostringstream out;
    // The size is given as 0x01020304 so each of its bytes is distinct.
    ASSERT_TRUE(parser.WriteHeader(out, 0x01020304));
    const std::string head = out.str();
    ASSERT_EQ(head.size(), 78u);
    const Bytes source = ReadFileBytes(FixturePath("list-before-data-ffmpeg.wav"));
    EXPECT_EQ(std::memcmp(head.data(), source.data(), 74), 0);
    // Only the four bytes before the audio change, holding the size in little-endian order.
    EXPECT_EQ(head.substr(74), std::string("\x04\x03\x02\x01", 4));
}

} // namespace

TEST_F(WavParserTest, PathsThatAreNoRegularFileDoNotOpen)
{
    // A FIFO would block the header read, a link to /dev/zero never end it.
    ASSERT_EQ(::mkfifo(m_Dir.File("fifo.wav").c_str(), 0600), 0);
    // Both paths exist but are not regular files, and Open refuses each of them.
    ASSERT_EQ(::symlink("/dev/zero", m_Dir.File("zero.wav").c_str()), 0);
    for (const char* name : {"fifo.wav", "zero.wav"}) {
        WavParser parser;
        EXPECT_FALSE(parser.Open(m_Dir.WFile(name), true, nullptr)) << name;
    }
}

TEST_F(WavParserTest, ReadsTheFileItsDescriptorOpened)
{
    // Two files told apart by their length and their samples.
    WavLayout first;
    first.m_Data = Counting16(44100, 2);
    WavLayout second;
    second.m_Data = Pcm16(std::vector<int16_t>(2 * 22050, 77));
    const std::string path = m_Dir.File("source.wav");
    const std::string kept = m_Dir.File("kept.wav");
    ASSERT_TRUE(WriteWav(path, first));
    ASSERT_TRUE(WriteWav(m_Dir.File("other.wav"), second));
    ASSERT_TRUE(WriteWav(m_Dir.File("third.wav"), second));
    // The hard link gives kept.wav the first file's data under a second name. It survives the
    // rename over source.wav.
    ASSERT_EQ(::link(path.c_str(), kept.c_str()), 0);

    // Another file takes the path between the registry's open and the
    // parse: the descriptor's file is no longer the one the path names, so
    // nothing opens, and the descriptor is not left open.
    const int fd = ::open(path.c_str(), O_RDONLY | O_CLOEXEC);
    ASSERT_GE(fd, 0);
    ASSERT_EQ(::rename(m_Dir.File("other.wav").c_str(), path.c_str()), 0);
    WavParser refused;
    // The descriptor points at the first file, while the path now names another one.
    // OpenDescriptor refuses the mismatch and closes the descriptor.
    EXPECT_FALSE(refused.OpenDescriptor(fd, Utf8ToWString(path), true, nullptr));
    EXPECT_EQ(refused.GetSourceDescriptor(), -1);
    // F_GETFD fails on a descriptor that has been closed.
    EXPECT_EQ(::fcntl(fd, F_GETFD), -1) << "the descriptor stayed open";

    // Renamed over once open: every read still goes to the file opened.
    WavParser parser;
    ASSERT_TRUE(parser.OpenDescriptor(::open(kept.c_str(), O_RDONLY | O_CLOEXEC), Utf8ToWString(kept), true, nullptr));
    const std::vector<GraphSample> peaks = *parser.GetPeaks();
    ASSERT_EQ(::rename(m_Dir.File("third.wav").c_str(), kept.c_str()), 0);
    // After the rename the parser reports the source as moved, yet reads still go through its
    // descriptor to the first file's bytes.
    EXPECT_EQ(parser.GetSourceState(), SourceIdentity::State::Moved);
    EXPECT_EQ(parser.GetFileInfo()->m_nDuration, 1000u);
    const Bytes part = CopyRange(parser, m_Dir.File("part.raw"), 0, 1000, *parser.GetFileInfo());
    EXPECT_EQ(part, first.m_Data);
    std::vector<GraphSample> points;
    // 100 points over 1000 ms read from the file must equal the 100 table entries taken before the
    // rename.
    ASSERT_TRUE(parser.GetWaveform(0, 1000, &points, 100, 1.0)); // from the file
    EXPECT_TRUE(std::equal(
        points.begin(), points.end(), peaks.begin(), peaks.end(),
        [](const GraphSample& a, const GraphSample& b) { return a.m_nMin == b.m_nMin && a.m_nMax == b.m_nMax; }));
}
