#include "engine/IProgress.h"
#include "engine/StringConv.h"
#include "engine/adapters/Id3File.h"
#include "engine/formats/mp3/JoinFrame.h"
#include "engine/formats/mp3/Mp3Controller.h"
#include "tests/support/Mp3Decoding.h"
#include "tests/support/TestSupport.h"

#include <gtest/gtest.h>

#include <boost/filesystem.hpp>

#include <algorithm>
#include <cmath>
#include <cstdio>
#include <cstring>
#include <fstream>
#include <unistd.h>

namespace fs = boost::filesystem;

namespace {

using Bytes = std::vector<unsigned char>;

// Copies [startMs, startMs + lengthMs) of an opened controller into a new file.
bool CopyRange(Mp3Controller& c, int startMs, int lengthMs, const std::string& out, IProgress* progress = nullptr)
{
    std::fstream stream(out, std::ios::in | std::ios::out | std::ios::trunc | std::ios::binary);
    const bool ok = c.WriteRange(startMs, lengthMs, stream, nullptr, progress);
    stream.close();
    return ok && !stream.fail();
}

// The source bytes of frames [first, end): up to the end of the audio (the
// file without a trailing ID3v1 tag) when the range reaches the last frame;
// the first frame (or a run) in its self-contained form, since nothing
// precedes it in the output.
Bytes ExpectedBytes(Mp3Controller& c, const Bytes& file, int first, int end)
{
    CMP3Info* s = c.GetScanner();
    const int n = s->GetFrameCount();
    first = std::min(first, n - 1);
    if (first >= end)
        return {};
    size_t from = static_cast<size_t>(s->GetFrameOffset(first));
    const bool id3v1 = file.size() >= 128 && std::string(file.end() - 128, file.end() - 125) == "TAG";
    const size_t to = end < n ? static_cast<size_t>(s->GetFrameOffset(end)) : file.size() - (id3v1 ? 128 : 0);
    Bytes bytes;
    JoinFrame frame;
    if (c.BuildJoinFrame(first, &frame, end, false) && frame.IsRebuilt()) {
        bytes = frame.GetBytes();
        from += static_cast<size_t>(frame.GetSourceLength());
    }
    bytes.insert(bytes.end(), file.begin() + static_cast<long>(from), file.begin() + static_cast<long>(to));
    return bytes;
}

} // namespace

TEST(Mp3RangeCopy, PartsAreTheSourceFramesByteForByte)
{
    ScopedTempDir dir;
    struct Case {
        const char* m_sFile;
        double m_dMsPerFrame;
    };
    // Frame durations from the standard: 1152 (MPEG-1) or 576 (LSF) samples.
    const Case sources[] = {
        {"cbr-128-stereo.mp3", 1152000.0 / 44100}, {"vbr-stereo.mp3", 1152000.0 / 44100},
        {"mpeg2-mono-vbr.mp3", 576000.0 / 22050},  {"mpeg25-8k-mono.mp3", 576000.0 / 8000},
        {"crc-cbr.mp3", 1152000.0 / 44100},        {"crc-vbr.mp3", 1152000.0 / 44100},
        {"tags-v1-only.mp3", 1152000.0 / 44100},
    };
    for (const Case& src : sources) {
        Mp3Controller c;
        ASSERT_TRUE(c.Open(WFixturePath(src.m_sFile), false, nullptr)) << src.m_sFile;
        ASSERT_DOUBLE_EQ(c.GetFileInfo()->m_dFrameDuration, src.m_dMsPerFrame);
        const Bytes file = ReadFileBytes(FixturePath(src.m_sFile));
        const int n = c.GetScanner()->GetFrameCount();
        const double msf = src.m_dMsPerFrame;
        const int total = static_cast<int>(c.GetFileInfo()->m_nDuration);
        // {start, length, first frame, end frame}
        const int ranges[][4] = {
            {0, 1000, 0, static_cast<int>(1000 / msf)},
            {500, 700, static_cast<int>(500 / msf), static_cast<int>(1200 / msf)},
            {total / 2, total, static_cast<int>((total / 2) / msf), n}, // to the end of the file
            {total + 5000, 100, n - 1, n},                              // past the end: the last frame
            {100, 1, static_cast<int>(100 / msf), static_cast<int>(101 / msf)},
        };
        for (const auto& r : ranges) {
            const std::string out = dir.File("part.mp3");
            ASSERT_TRUE(CopyRange(c, r[0], r[1], out)) << src.m_sFile << " " << r[0];
            EXPECT_EQ(ReadFileBytes(out), ExpectedBytes(c, file, r[2], r[3])) << src.m_sFile << " " << r[0];
            // libmpg123 takes no one-frame stream.
            if (r[3] - r[2] >= 2) {
                EXPECT_TRUE(DecodesAsItsSources(out, {{FixturePath(src.m_sFile), r[2], std::min(r[3], n)}}))
                    << src.m_sFile << " " << r[0];
            }
        }
    }
}

TEST(Mp3RangeCopy, FrameBoundariesAndTrailingTags)
{
    ScopedTempDir dir;
    Mp3Controller c;
    ASSERT_TRUE(c.Open(WFixturePath("tags-v1-only.mp3"), false, nullptr));
    const Bytes file = ReadFileBytes(FixturePath("tags-v1-only.mp3"));
    const std::string out = dir.File("part.mp3");

    // 49 frames at 44.1 kHz last exactly 1280 ms: frame 49 is not copied.
    ASSERT_TRUE(CopyRange(c, 0, 1280, out));
    EXPECT_EQ(ReadFileBytes(out), ExpectedBytes(c, file, 0, 49));

    // Shorter than a frame: nothing, and no failure.
    ASSERT_TRUE(CopyRange(c, 1281, 20, out));
    EXPECT_TRUE(ReadFileBytes(out).empty());

    // A part reaching the end stops before the source's ID3v1 block: the
    // writer gives parts tags of their own.
    ASSERT_TRUE(CopyRange(c, 2000, 100000, out));
    const Bytes part = ReadFileBytes(out);
    ASSERT_GT(part.size(), 128u);
    EXPECT_EQ(std::string(file.end() - 128, file.end() - 125), "TAG");
    const int first = static_cast<int>(2000 / c.GetFileInfo()->m_dFrameDuration); // trunc, as a part starts
    EXPECT_EQ(part, ExpectedBytes(c, file, first, c.GetScanner()->GetFrameCount()));
}

namespace {

Bytes Id3v1Tag()
{
    Bytes tag(128, 0);
    std::memcpy(tag.data(), "TAGTitle", 8);
    return tag;
}

Bytes Concat(std::initializer_list<Bytes> parts)
{
    Bytes all;
    for (const Bytes& p : parts)
        all.insert(all.end(), p.begin(), p.end());
    return all;
}

void PutLE32(Bytes& b, size_t at, uint32_t v)
{
    for (int i = 0; i < 4; ++i)
        b[at + static_cast<size_t>(i)] = static_cast<unsigned char>(v >> (8 * i));
}

// An APE tag of one item; its size counts the items and the footer.
Bytes ApeTag(bool withHeader)
{
    const std::string item = std::string("\x05\0\0\0\0\0\0\0Title", 13) + std::string(1, '\0') + "Hello";
    auto block = [&](bool isHeader) {
        Bytes b(32, 0);
        std::memcpy(b.data(), "APETAGEX", 8);
        PutLE32(b, 8, 2000);
        PutLE32(b, 12, static_cast<uint32_t>(item.size() + 32));
        PutLE32(b, 16, 1);
        PutLE32(b, 20, (withHeader ? 0x80000000u : 0u) | (isHeader ? 0x20000000u : 0u));
        return b;
    };
    const Bytes items(item.begin(), item.end());
    return withHeader ? Concat({block(true), items, block(false)}) : Concat({items, block(false)});
}

Bytes Lyrics3v2()
{
    const std::string body = "LYRICSBEGININD00002"
                             "11"
                             "LYR00005Hello";
    char size[7];
    std::snprintf(size, sizeof size, "%06zu", body.size());
    const std::string all = body + size + "LYRICS200";
    return Bytes(all.begin(), all.end());
}

bool Contains(const Bytes& b, const std::string& text)
{
    return std::search(b.begin(), b.end(), text.begin(), text.end()) != b.end();
}

} // namespace

// The audio ends before every trailing tag, in any order, as tag readers
// find them from the file's end: a copy to the end, and the byte count of
// a fragment to the end, hold the frames only.
TEST(Mp3RangeCopy, TheAudioEndsBeforeEveryTrailingTag)
{
    ScopedTempDir dir;
    const Bytes audio = ReadFileBytes(FixturePath("cbr-128-stereo-notag.mp3"));
    const struct {
        const char* m_sName;
        Bytes m_Tail;
    } cases[] = {
        {"ID3v1", Id3v1Tag()},
        {"APE with header", ApeTag(true)},
        {"APE without header", ApeTag(false)},
        {"APE, ID3v1", Concat({ApeTag(true), Id3v1Tag()})},
        {"ID3v1, APE", Concat({Id3v1Tag(), ApeTag(false)})},
        {"Lyrics3v2", Lyrics3v2()},
        {"Lyrics3v2, ID3v1", Concat({Lyrics3v2(), Id3v1Tag()})},
        {"Lyrics3v2, APE, ID3v1", Concat({Lyrics3v2(), ApeTag(true), Id3v1Tag()})},
    };
    for (const auto& tail : cases) {
        SCOPED_TRACE(tail.m_sName);
        const std::string source = dir.File("tagged.mp3");
        ASSERT_TRUE(WriteFileBytes(source, Concat({audio, tail.m_Tail})));
        Mp3Controller c;
        ASSERT_TRUE(c.Open(Utf8ToWString(source), false, nullptr));
        const int n = c.GetScanner()->GetFrameCount();
        Mp3Controller::FrameSpan span;
        ASSERT_TRUE(c.GetCopySpan(0, 100000, &span));
        EXPECT_EQ(span.m_nTo, static_cast<int>(audio.size()));
        const std::string out = dir.File("part.mp3");
        ASSERT_TRUE(CopyRange(c, 2000, 100000, out));
        const Bytes part = ReadFileBytes(out);
        const int first = static_cast<int>(2000 / c.GetFileInfo()->m_dFrameDuration); // trunc, as a part starts
        EXPECT_EQ(part, ExpectedBytes(c, audio, first, n));
        EXPECT_FALSE(Contains(part, "TAG") || Contains(part, "APETAGEX") || Contains(part, "LYRICS"));
    }
}

// A file mp3gain changed ends in its APE tag; one with lyrics in a Lyrics3v2
// block ahead of its ID3v1 tag. The end of either copies no tag byte.
TEST(Mp3RangeCopy, ToolWrittenTagsStayBehind)
{
    ScopedTempDir dir;
    const struct {
        const char* m_sFile;
        size_t m_nTagBytes;
    } sources[] = {
        {"music-apetag-mp3gain.mp3", 0},
        {"music-lyrics3-id3v1.mp3", 39 + 128},
    };
    for (const auto& src : sources) {
        SCOPED_TRACE(src.m_sFile);
        const Bytes file = ReadFileBytes(FixturePath(src.m_sFile));
        size_t tags = src.m_nTagBytes;
        if (tags == 0) { // the APE tag by its footer: items, footer and header
            ASSERT_GE(file.size(), 32u);
            const Bytes footer(file.end() - 32, file.end());
            ASSERT_EQ(std::string(footer.begin(), footer.begin() + 8), "APETAGEX");
            tags = (footer[12] | footer[13] << 8) + 32u;
        }
        const Bytes audio(file.begin(), file.end() - static_cast<long>(tags));
        Mp3Controller c;
        ASSERT_TRUE(c.Open(WFixturePath(src.m_sFile), false, nullptr));
        const std::string out = dir.File("part.mp3");
        ASSERT_TRUE(CopyRange(c, 1500, 100000, out));
        const Bytes part = ReadFileBytes(out);
        const int first = static_cast<int>(1500 / c.GetFileInfo()->m_dFrameDuration); // trunc, as a part starts
        const int n = c.GetScanner()->GetFrameCount();
        EXPECT_EQ(part, ExpectedBytes(c, audio, first, n));
        EXPECT_FALSE(Contains(part, "APETAGEX") || Contains(part, "LYRICS") || Contains(part, "TAG"));
        EXPECT_TRUE(DecodesAsItsSources(out, {{FixturePath(src.m_sFile), first, n}}));
    }
}

TEST(Mp3RangeCopy, ProgressEndsOneStepOn)
{
    ScopedTempDir dir;
    Mp3Controller c;
    ASSERT_TRUE(c.Open(WFixturePath("long-mono-32.mp3"), false, nullptr));
    RecordingProgress progress(250);
    ASSERT_TRUE(CopyRange(c, 0, 27000, dir.File("part.mp3"), &progress));
    ASSERT_FALSE(progress.m_Values.empty());
    EXPECT_EQ(progress.m_Values.back(), 300);
    for (int v : progress.m_Values) {
        EXPECT_GE(v, 200);
        EXPECT_LE(v, 300);
    }
}

TEST(Mp3RangeCopy, FailuresAreReported)
{
    ScopedTempDir dir;
    const std::string source = dir.File("source.mp3");
    WriteFileBytes(source, ReadFileBytes(FixturePath("long-mono-32.mp3")));

    {
        // Writes into a full device.
        Mp3Controller c;
        ASSERT_TRUE(c.Open(Utf8ToWString(source), false, nullptr));
        const std::string full = dir.File("full.mp3");
        fs::create_symlink("/dev/full", full);
        std::fstream out(full, std::ios::in | std::ios::out | std::ios::binary);
        ASSERT_TRUE(out.is_open());
        EXPECT_FALSE(c.WriteRange(0, 20000, out, nullptr, nullptr));
    }
    {
        // The output is not open; the source is closed.
        Mp3Controller c;
        ASSERT_TRUE(c.Open(Utf8ToWString(source), false, nullptr));
        std::fstream closed;
        EXPECT_FALSE(c.WriteRange(0, 1000, closed, nullptr, nullptr));
        c.Close();
        EXPECT_FALSE(CopyRange(c, 0, 1000, dir.File("part.mp3")));
    }
    {
        // The source shrank after it was scanned.
        Mp3Controller c;
        ASSERT_TRUE(c.Open(Utf8ToWString(source), false, nullptr));
        ASSERT_EQ(::truncate(source.c_str(), 20000), 0);
        EXPECT_FALSE(CopyRange(c, 0, 27000, dir.File("part.mp3")));
        EXPECT_TRUE(CopyRange(c, 0, 1000, dir.File("part.mp3"))); // what is left still copies
    }
}
