/*
 * Tests CMP3Info, which walks an MP3 file header by header into a table of frame offsets and
 * derives the frame count, duration, bitrate, version, mode and VBR flag. Most tests build frames
 * with the SyntheticFrames helpers, write them to a temporary file and scan both buffered (true)
 * and unbuffered (false), expecting the same table either way. Cases cover ID3v2 tags, junk and
 * false syncs, rejected headers, a last frame cut short, VBR header frames, the buffer's refill
 * boundary, ReadFirstHeader, the size limit and offset sentinels. The real files' facts are
 * checked against a frame-by-frame chain over their bytes.
 */
#include "engine/IProgress.h"
#include "engine/StringConv.h"
#include "engine/formats/mp3/CMP3Info.h"
#include "engine/formats/mp3/Mp3Controller.h"
#include "tests/engine/formats/mp3/SyntheticFrames.h"
#include "tests/support/TestSupport.h"

#include <gtest/gtest.h>

#include <boost/filesystem.hpp>

#include <algorithm>
#include <climits>
#include <cstdio>
#include <fstream>
#include <sstream>
#include <unistd.h>

namespace fs = boost::filesystem;

namespace {

// Big-endian 32-bit read; the caller must keep at + 3 inside d.
uint32_t Be32(const std::vector<unsigned char>& d, size_t at)
{
    return (uint32_t(d[at]) << 24) | (uint32_t(d[at + 1]) << 16) | (uint32_t(d[at + 2]) << 8) | uint32_t(d[at + 3]);
}

// Expected scan results for one real file. versionId is 3 for MPEG-1, 2 for MPEG-2 and 1 for
// MPEG-2.5 files. mode is the header's channel mode field, 3 for every mono file listed.
struct FixtureFacts {
    const char* name;
    int frames; // audio frames (a VBR header frame is not one)
    int firstOffset;
    int durationMs; // truncated sum of length * 8 / bitrate
    unsigned bitrate;
    int versionId;
    int mode;
    int sampleRate;
    bool vbr;
    bool protection; // true: no CRC
};

// Measured with an independent walk over the files.
const FixtureFacts kFixtures[] = {
    {"cbr-128-stereo-notag.mp3", 116, 0, 3030, 128, 3, 1, 44100, false, true},
    {"cbr-128-stereo.mp3", 116, 417, 3030, 128, 3, 1, 44100, false, true},
    {"crc-cbr.mp3", 116, 417, 3030, 128, 3, 1, 44100, false, false},
    {"crc-vbr.mp3", 116, 417, 3027, 84, 3, 1, 44100, true, false},
    {"long-mono-32.mp3", 1036, 0, 27062, 32, 2, 3, 22050, false, true},
    {"mpeg1-mono-cbr.mp3", 116, 208, 3030, 64, 3, 3, 44100, false, true},
    {"mpeg1-mono-vbr.mp3", 116, 417, 3022, 74, 3, 3, 44100, true, true},
    {"mpeg2-mono-vbr.mp3", 117, 208, 3042, 36, 2, 3, 22050, true, true},
    {"mpeg2-stereo-cbr.mp3", 117, 208, 3056, 64, 2, 1, 22050, false, true},
    {"mpeg25-11k-vbr.mp3", 60, 208, 3120, 19, 1, 1, 11025, true, true},
    {"mpeg25-8k-mono.mp3", 44, 0, 3168, 16, 1, 3, 8000, false, true},
    {"tags-v1-only.mp3", 116, 417, 3030, 128, 3, 1, 44100, false, true},
    {"tags-v23-ffmpeg.mp3", 116, 553, 3030, 128, 3, 1, 44100, false, true},
    {"tags-v23-utf16.mp3", 116, 668, 3030, 128, 3, 1, 44100, false, true},
    {"tags-v24-utf8.mp3", 116, 540, 3030, 128, 3, 1, 44100, false, true},
    {"tone-silence-tone.mp3", 135, 208, 3526, 64, 3, 3, 44100, false, true},
    {"vbr-stereo.mp3", 116, 417, 3023, 128, 3, 1, 44100, true, true},
};

// Owns the temporary directory, so the file lives exactly as long as the object. A failed write is
// recorded as a test failure, but construction still goes on.
struct SyntheticFile {
    ScopedTempDir dir;
    std::wstring path;
    explicit SyntheticFile(const std::vector<uint8_t>& bytes)
    {
        path = dir.WFile("synthetic.mp3");
        EXPECT_TRUE(WriteFileBytes(dir.File("synthetic.mp3"), bytes));
    }
};

} // namespace

TEST(CMP3InfoTest, FixtureTablesChainFrameByFrameToTheEndOfTheAudio)
{
    for (const FixtureFacts& f : kFixtures) {
        SCOPED_TRACE(f.name);
        std::vector<unsigned char> bytes = ReadFileBytes(FixturePath(f.name));
        ASSERT_FALSE(bytes.empty());
        CMP3Info info;
        // Arguments are the path, the start offset, buffered reading and an optional progress
        // sink.
        ASSERT_TRUE(info.Scan(WFixturePath(f.name), 0, true, nullptr));

        EXPECT_EQ(info.GetFrameCount(), f.frames);
        // The table size and the counted frames agree here because none of these files holds a
        // rejected header.
        EXPECT_EQ(info.m_nFrameCount, f.frames);
        EXPECT_EQ(info.GetFirstFrameOffset(), f.firstOffset);
        EXPECT_EQ(info.m_nDuration, f.durationMs);
        EXPECT_EQ(info.m_nBitrate, f.bitrate);
        EXPECT_EQ(info.m_nVersionId, f.versionId);
        EXPECT_EQ(info.m_nLayer, 3);
        EXPECT_EQ(info.m_nMode, f.mode);
        EXPECT_EQ(info.m_nSampleRate, f.sampleRate);
        EXPECT_EQ(info.m_bVBR, f.vbr);
        EXPECT_EQ(info.m_bProtection, f.protection);
        EXPECT_EQ(info.m_nFlags, 2u);
        EXPECT_EQ(info.m_sFileName, Utf8ToWString(f.name));

        // Every entry is a header whose length leads to the next entry, and
        // the last one ends where the audio ends (before an ID3v1 tag).
        size_t audioEnd = bytes.size();
        // An ID3v1 tag is the last 128 bytes and starts with "TAG"; the audio must end before it.
        if (audioEnd >= 128 && bytes[audioEnd - 128] == 'T' && bytes[audioEnd - 127] == 'A'
            && bytes[audioEnd - 126] == 'G')
            audioEnd -= 128;
        for (int i = 0; i < info.GetFrameCount(); ++i) {
            // Each entry must decode as a header, and header offset plus frame length must land
            // exactly on the next entry, so the table has neither gaps nor overlaps.
            uint32_t v = Be32(bytes, info.GetFrameOffset(i));
            ASSERT_TRUE(CMP3Info::IsHeader(v)) << i;
            size_t end = info.GetFrameOffset(i) + CMP3Info::FrameLengthOf(v);
            if (i + 1 < info.GetFrameCount())
                ASSERT_EQ(end, size_t(info.GetFrameOffset(i + 1))) << i;
            else
                EXPECT_EQ(end, audioEnd);
        }
    }
}

// The buffered search passes runs where no header can start without
// reading them byte by byte; it must find what the byte-by-byte search of
// the unbuffered reading finds: on every fixture, and on junk dense in
// near-headers, ID3 marks and false syncs between frames.
TEST(CMP3InfoTest, BufferedAndUnbufferedScansAgree)
{
    std::vector<std::string> names;
    for (const fs::directory_entry& e : fs::directory_iterator(FixturePath("")))
        if (e.path().extension() == ".mp3")
            names.push_back(e.path().filename().string());
    // Guards against a wrong or empty fixture folder, which would make the comparison pass without
    // checking anything.
    ASSERT_GE(names.size(), 30u);

    std::vector<uint8_t> junk;
    uint32_t seed = 12345;
    // A linear congruential step that returns the full 32-bit state, so runs repeat exactly.
    auto next = [&seed] { return seed = seed * 1103515245u + 12345u; };
    const uint8_t marks[] = {0xFF, 0xFB, 0xE2, 0xF3, 0xFA, 0xEB, 'I', 'D', 0x00, 0x90};
    for (int piece = 0; piece < 300; ++piece) {
        // Every third piece holds MPEG-2 mono frames and the rest hold MPEG-1 stereo, one to three
        // frames each.
        AppendFrames(junk, piece % 3 == 0 ? Mpeg2Mono() : Mpeg1Stereo(), 1 + static_cast<int>(next() % 3));
        if (piece % 50 == 7) { // an ID3v2 tag of 144 bytes
            // ID3v2.3 header with syncsafe size bytes 0, 0, 1, 0x10: 1 * 128 + 16 = 144, matching
            // the 144 bytes of 0xFF that follow. That tag body is dense in sync bytes that must be
            // skipped whole.
            const uint8_t tag[] = {'I', 'D', '3', 3, 0, 0, 0, 0, 1, 0x10};
            junk.insert(junk.end(), std::begin(tag), std::end(tag));
            junk.insert(junk.end(), 144, 0xFF);
        }
        for (uint32_t k = next() % 700; k > 0; --k) {
            const uint32_t r = next() >> 8;
            // One byte in four is random; the rest come from marks, which are sync bytes and ID3
            // letters, so near-headers are frequent.
            junk.push_back(r % 4 == 0 ? static_cast<uint8_t>(r >> 4) : marks[(r >> 4) % sizeof marks]);
        }
    }
    ScopedTempDir dir;
    ASSERT_TRUE(WriteFileBytes(dir.File("junk.mp3"), junk));

    std::vector<std::wstring> paths;
    for (const std::string& name : names)
        paths.push_back(WFixturePath(name));
    paths.push_back(dir.WFile("junk.mp3"));
    for (const std::wstring& path : paths) {
        SCOPED_TRACE(WStringToUtf8(path));
        CMP3Info buffered;
        CMP3Info direct;
        const bool a = buffered.Scan(path, 0, true, nullptr);
        const bool b = direct.Scan(path, 0, false, nullptr);
        // The return value, the table, the count, the duration and the VBR flag must all match,
        // not only the frame count.
        EXPECT_EQ(a, b);
        EXPECT_EQ(buffered.GetFrames(), direct.GetFrames());
        EXPECT_EQ(buffered.m_nFrameCount, direct.m_nFrameCount);
        EXPECT_EQ(buffered.m_nDuration, direct.m_nDuration);
        EXPECT_EQ(buffered.m_bVBR, direct.m_bVBR);
    }
}

// A long run of one byte holds no frame, whatever the byte: the file is
// refused as it always was, and audio behind such a run is found where it
// starts, frame for frame.
TEST(CMP3InfoTest, LongRunsOfOneByteHoldNoFrame)
{
    ScopedTempDir dir;
    const std::vector<unsigned char> audio = ReadFileBytes(FixturePath("cbr-128-stereo-notag.mp3"));
    CMP3Info plain;
    ASSERT_TRUE(plain.Scan(WFixturePath("cbr-128-stereo-notag.mp3"), 0, true, nullptr));
    // 3 MiB of a single value; the values include the sync byte 0xFF and 'I', the start of an ID3
    // mark.
    const size_t run = size_t(3) << 20;
    for (const int value : {0xFF, 0x00, int('I'), 0xE2, 0xFB}) {
        SCOPED_TRACE(value);
        std::vector<unsigned char> bytes(run, static_cast<unsigned char>(value));
        const std::string only = dir.File("run.mp3");
        ASSERT_TRUE(WriteFileBytes(only, bytes));
        CMP3Info info;
        // Finding no header is not an error: ReadFirstHeader returns true and leaves m_nVersionId
        // at 0.
        EXPECT_TRUE(info.ReadFirstHeader(Utf8ToWString(only)));
        EXPECT_EQ(info.m_nVersionId, 0);
        EXPECT_TRUE(info.Scan(Utf8ToWString(only), 0, true, nullptr));
        EXPECT_EQ(info.GetFrameCount(), 0);
        EXPECT_EQ(info.m_nFlags, 0u);
        Mp3Controller refused;
        // The scan itself succeeds with an empty table, but the controller refuses a file without
        // frames.
        EXPECT_FALSE(refused.Open(Utf8ToWString(only), false, nullptr));

        // Real audio is appended behind the run, so every frame must be found at its plain offset
        // plus the run length.
        bytes.insert(bytes.end(), audio.begin(), audio.end());
        const std::string behind = dir.File("run-audio.mp3");
        ASSERT_TRUE(WriteFileBytes(behind, bytes));
        std::vector<uint32_t> expected = plain.GetFrames();
        for (uint32_t& offset : expected)
            offset += static_cast<uint32_t>(run);
        EXPECT_TRUE(info.ReadFirstHeader(Utf8ToWString(behind)));
        EXPECT_EQ(info.m_nVersionId, 3);
        ASSERT_TRUE(info.Scan(Utf8ToWString(behind), 0, true, nullptr));
        EXPECT_EQ(info.GetFrames(), expected);
        EXPECT_EQ(info.m_nDuration, plain.m_nDuration);
    }
}

TEST(CMP3InfoTest, ConstructorWithPathScans)
{
    // Constructing with a path scans at once; the default constructor leaves an empty table and
    // version 0.
    CMP3Info info(WFixturePath("cbr-128-stereo-notag.mp3"));
    EXPECT_EQ(info.GetFrameCount(), 116);
    CMP3Info none;
    EXPECT_EQ(none.GetFrameCount(), 0);
    EXPECT_EQ(none.m_nVersionId, 0);
}

TEST(CMP3InfoTest, SyntheticVersionsAndModesGiveLengthsAndDurations)
{
    struct Case {
        FrameSpec spec;
        int length;
        int versionId;
        int rate;
        unsigned bitrate;
    };
    FrameSpec padded = Mpeg1Stereo();
    // Padding adds one byte: 417 becomes 418.
    padded.padding = 1;
    FrameSpec mpeg1At48k = Mpeg1Mono();
    mpeg1At48k.rateIndex = 1;
    // Rate index 1 and bitrate index 14 give 48 kHz and 320 kbit/s, so the frame length is 144 *
    // 320000 / 48000 = 960. Likewise MPEG-1 at 128 kbit/s and 44.1 kHz gives 417.96, truncated to
    // 417.
    mpeg1At48k.bitrateIndex = 14;
    const Case cases[] = {
        {Mpeg1Stereo(), 417, 3, 44100, 128}, {padded, 418, 3, 44100, 128},     {mpeg1At48k, 960, 3, 48000, 320},
        {Mpeg2Stereo(), 208, 2, 22050, 64},  {Mpeg2Mono(), 208, 2, 22050, 64}, {Mpeg25Mono(), 144, 1, 8000, 16},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.length);
        ASSERT_EQ(SpecFrameLength(c.spec), c.length);
        std::vector<uint8_t> bytes;
        AppendFrames(bytes, c.spec, 10);
        SyntheticFile file(bytes);
        CMP3Info info;
        ASSERT_TRUE(info.Scan(file.path, 0, true, nullptr));
        ASSERT_EQ(info.GetFrameCount(), 10);
        EXPECT_EQ(info.GetFrameOffset(9), 9 * c.length);
        EXPECT_EQ(info.m_nVersionId, c.versionId);
        EXPECT_EQ(info.m_nSampleRate, c.rate);
        EXPECT_EQ(info.m_nMode, c.spec.mode);
        EXPECT_EQ(info.m_nBitrate, c.bitrate);
        // Milliseconds per frame are length * 8 / kbit/s: 417 * 8 / 128 = 26.06, so ten frames
        // give 260 after truncation.
        EXPECT_EQ(info.m_nDuration, int(10 * (c.length * 8.0 / c.bitrate)));
    }
}

TEST(CMP3InfoTest, Id3v2TagsArePassedWhole)
{
    struct Case {
        const char* what;
        std::vector<int> tags;
    };
    // Three syncsafe bytes hold at most 2^21 - 1 = 2097151, so 2 MiB + 77 needs the top byte as
    // well.
    const Case cases[] = {
        {"small", {1000}},
        {"size needing the top syncsafe byte", {(2 << 20) + 77}},
        {"two in a row", {300, 5000}},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.what);
        std::vector<uint8_t> bytes;
        int expectedFirst = 0;
        for (int size : c.tags) {
            AppendId3v2(bytes, size);
            // Each tag takes its 10-byte header plus its body, so two tags of 300 and 5000 bytes
            // put the first frame at 5320.
            expectedFirst += 10 + size;
        }
        AppendFrames(bytes, Mpeg1Stereo(), 5);
        SyntheticFile file(bytes);
        for (bool buffered : {true, false}) {
            CMP3Info info;
            ASSERT_TRUE(info.Scan(file.path, 0, buffered, nullptr));
            EXPECT_EQ(info.GetFrameCount(), 5);
            EXPECT_EQ(info.GetFirstFrameOffset(), expectedFirst);
        }
    }
}

TEST(CMP3InfoTest, TagSizePastTheEndLeavesAnEmptyTable)
{
    std::vector<uint8_t> bytes;
    AppendId3v2(bytes, 0);
    // Syncsafe bytes 0x7F, 0x7F give 0x7F * 128 + 0x7F = 16383, far past the end of this small
    // file.
    bytes[9] = 0x7F;
    bytes[8] = 0x7F; // claims 16 KiB
    AppendFrames(bytes, Mpeg1Stereo(), 3);
    SyntheticFile file(bytes);
    for (bool buffered : {true, false}) {
        CMP3Info info;
        EXPECT_TRUE(info.Scan(file.path, 0, buffered, nullptr));
        EXPECT_EQ(info.GetFrameCount(), 0);
        EXPECT_EQ(info.m_nFlags, 0u);
        // With an empty table GetFrameOffset returns -1, while GetFirstFrameOffset still gives 0,
        // as EmptyAndMissingFiles shows.
        EXPECT_EQ(info.GetFrameOffset(0), -1);
    }
}

TEST(CMP3InfoTest, JunkAndFalseSyncsBetweenFrames)
{
    // Four rejected header kinds: the forbidden bitrate index 15, the reserved rate index 3, free
    // format (bitrate index 0) and the reserved version bits.
    FrameSpec badBitrate = Mpeg1Stereo();
    badBitrate.bitrateIndex = 15;
    FrameSpec badRate = Mpeg1Stereo();
    badRate.rateIndex = 3;
    FrameSpec freeFormat = Mpeg1Stereo();
    freeFormat.bitrateIndex = 0;
    FrameSpec reserved = Mpeg1Stereo();
    reserved.versionBits = 1;

    std::vector<uint8_t> bytes;
    AppendFrames(bytes, Mpeg1Stereo(), 2);
    const size_t junk = bytes.size();
    // The second 0xFF, 0xE0 sync is followed by bits the test says hold no header.
    bytes.insert(bytes.end(), {0x12, 0xFF, 0x34, 0xFF, 0xE0, 0x55, 0x66}); // no header here
    AppendHeader(bytes, reserved);                                         // fails the test
    // The reserved-version header just written is no table entry: the table's third entry starts
    // here, after it.
    const size_t falseSyncs = bytes.size();
    // Each rejected header is followed by the skip of the last good frame.
    AppendFrame(bytes, badBitrate, 0, 417);
    AppendFrame(bytes, badRate, 0, 417);
    AppendFrame(bytes, freeFormat, 0, 417);
    const size_t good = bytes.size();
    AppendFrames(bytes, Mpeg1Stereo(), 3);
    bytes.insert(bytes.end(), {'T', 'A', 'G'});
    bytes.insert(bytes.end(), 125, 0x20);
    SyntheticFile file(bytes);

    for (bool buffered : {true, false}) {
        SCOPED_TRACE(buffered);
        CMP3Info info;
        ASSERT_TRUE(info.Scan(file.path, 0, buffered, nullptr));
        // Rejected headers stay in the table but are not counted.
        EXPECT_EQ(info.m_nFrameCount, 5);
        EXPECT_GT(info.GetFrameCount(), info.m_nFrameCount);
        const std::vector<uint32_t>& t = info.GetFrames();
        // Expected 8 entries: two good frames, three rejected headers that stay in the table, and
        // three good frames. Only the five good ones are counted.
        ASSERT_EQ(t.size(), 8u);
        EXPECT_EQ(t.front(), 0u);
        EXPECT_EQ(t[1], 417u);
        EXPECT_EQ(t[2], falseSyncs);
        EXPECT_EQ(t[4], falseSyncs + 834);
        EXPECT_EQ(t.back(), good + 2 * 417);
        // The good frame after the rejects must appear exactly once, and the junk start must not
        // appear at all.
        EXPECT_EQ(std::count(t.begin(), t.end(), uint32_t(good)), 1);
        EXPECT_EQ(std::count(t.begin(), t.end(), uint32_t(junk)), 0);
        // Duration counts only the accepted frames: 5 * 26.06 gives 130.
        EXPECT_EQ(info.m_nDuration, int(5 * (417 * 8.0 / 128)));
    }
}

TEST(CMP3InfoTest, MoreThanHundredRejectsInARowFailWhenAnotherHeaderFollows)
{
    FrameSpec bad = Mpeg1Stereo();
    bad.bitrateIndex = 15;
    struct Case {
        int rejects;
        bool validAfter;
        bool result;
    };
    // 100 rejects in a row still pass. The 101st fails the scan only when a good header follows;
    // at the end of the file the rejects are simply dropped.
    const Case cases[] = {{100, true, true}, {101, true, false}, {101, false, true}};
    for (const Case& c : cases) {
        SCOPED_TRACE(c.rejects);
        std::vector<uint8_t> bytes;
        AppendFrame(bytes, Mpeg1Stereo());
        // Each search after a rejected header skips the last good frame's length.
        for (int i = 0; i < c.rejects; ++i)
            AppendFrame(bytes, bad, 0, 417);
        if (c.validAfter)
            AppendFrame(bytes, Mpeg1Stereo());
        SyntheticFile file(bytes);
        CMP3Info info;
        EXPECT_EQ(info.Scan(file.path, 0, true, nullptr), c.result);
        // Rejected headers behind the last whole frame are no frames.
        EXPECT_EQ(info.GetFrameCount(), c.validAfter ? 1 + c.rejects + 1 : 1);
    }
}

TEST(CMP3InfoTest, PartialHeaderAtTheEndIsNoHeader)
{
    for (int tail : {1, 2, 3}) {
        SCOPED_TRACE(tail);
        std::vector<uint8_t> bytes;
        AppendFrames(bytes, Mpeg1Stereo(), 3);
        // Up to three bytes of a header at the end of the file; fewer than four bytes cannot form
        // a header.
        const uint8_t header[] = {0xFF, 0xFB, 0x90};
        bytes.insert(bytes.end(), header, header + tail);
        SyntheticFile file(bytes);
        for (bool buffered : {true, false}) {
            CMP3Info info;
            ASSERT_TRUE(info.Scan(file.path, 0, buffered, nullptr));
            EXPECT_EQ(info.GetFrameCount(), 3);
            EXPECT_EQ(info.m_nFrameCount, 3);
        }
    }
}

// A last frame cut short (at any byte, before nothing or an ID3v1 tag) is
// no audio: neither the table, the count nor the duration has it, and the
// audio ends where it starts. A file whose only frame is cut short has none.
TEST(CMP3InfoTest, ALastFrameCutShortIsNoAudio)
{
    const FrameSpec spec = Mpeg1Stereo(); // 417 bytes, 26.12 ms
    const int length = SpecFrameLength(spec);
    std::vector<uint8_t> tag(128, 0);
    tag[0] = 'T';
    tag[1] = 'A';
    tag[2] = 'G';
    const struct {
        const char* m_sName;
        int m_nWhole; // whole frames before the last one
        int m_nKept;  // bytes of the last frame in the file
        bool m_bTag;  // an ID3v1 tag follows
        int m_nFrames;
        int m_nAudioEnd;
    } cases[] = {
        {"whole", 9, length, false, 10, 10 * length},
        {"whole, ID3v1", 9, length, true, 10, 10 * length},
        {"one byte short", 9, length - 1, false, 9, 9 * length},
        {"one byte short, ID3v1", 9, length - 1, true, 9, 9 * length},
        {"half", 9, length / 2, false, 9, 9 * length},
        {"half, ID3v1", 9, length / 2, true, 9, 9 * length},
        {"its header", 9, 4, false, 9, 9 * length},
        {"inside its header", 9, 3, false, 9, 9 * length},
        {"inside its header, ID3v1", 9, 2, true, 9, 9 * length},
        {"the only frame, half", 0, length / 2, false, 0, 0},
        {"the only frame, half, ID3v1", 0, length / 2, true, 0, 0},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.m_sName);
        std::vector<uint8_t> bytes;
        AppendFrames(bytes, spec, c.m_nWhole);
        std::vector<uint8_t> last;
        // The frame body is filled with 0x5A, which cannot be mistaken for a sync byte.
        AppendFrame(last, spec, 0x5A);
        // Keeps only the first m_nKept bytes of the last frame, from a whole frame down to two
        // bytes of its header.
        bytes.insert(bytes.end(), last.begin(), last.begin() + c.m_nKept);
        if (c.m_bTag)
            bytes.insert(bytes.end(), tag.begin(), tag.end());
        SyntheticFile file(bytes);
        for (bool buffered : {true, false}) {
            SCOPED_TRACE(buffered);
            CMP3Info info;
            ASSERT_TRUE(info.Scan(file.path, 0, buffered, nullptr));
            EXPECT_EQ(info.GetFrameCount(), c.m_nFrames);
            EXPECT_EQ(info.m_nFrameCount, c.m_nFrames);
            // Duration follows the whole frames only, so a cut frame adds nothing.
            EXPECT_EQ(info.m_nDuration, static_cast<int>(c.m_nFrames * (length * 8.0 / 128)));
            if (c.m_nFrames > 0) {
                EXPECT_EQ(info.GetAudioEnd(), c.m_nAudioEnd);
                EXPECT_EQ(info.m_nBitrate, 128u);
                // The last table entry must be the last whole frame, not the cut one.
                EXPECT_EQ(info.GetLastFrameOffset(), (c.m_nFrames - 1) * length);
            }
        }
    }
}

// Bytes behind the last whole frame that hold no header are no audio: the
// audio ends where that frame does, and so it does behind headers that give
// no frame length (free format, bitrate index 15) and what follows them.
TEST(CMP3InfoTest, NothingBehindTheLastWholeFrameIsAudio)
{
    FrameSpec free = Mpeg1Stereo();
    free.bitrateIndex = 0;
    FrameSpec index15 = Mpeg1Stereo();
    index15.bitrateIndex = 15;
    for (int tail = 0; tail < 3; ++tail) {
        SCOPED_TRACE(tail);
        std::vector<uint8_t> bytes;
        AppendFrames(bytes, Mpeg1Stereo(), 5);
        if (tail == 1)
            AppendFrame(bytes, free, 0, 417);
        if (tail == 2)
            AppendFrame(bytes, index15, 0, 40);
        bytes.insert(bytes.end(), 40, 0x11);
        SyntheticFile file(bytes);
        for (bool buffered : {true, false}) {
            SCOPED_TRACE(buffered);
            CMP3Info info;
            ASSERT_TRUE(info.Scan(file.path, 0, buffered, nullptr));
            EXPECT_EQ(info.GetFrameCount(), 5);
            EXPECT_EQ(info.m_nFrameCount, 5);
            EXPECT_EQ(info.m_nDuration, static_cast<int>(5 * (417 * 8.0 / 128)));
            // The audio ends right after the fifth frame: 5 * 417 = 2085.
            EXPECT_EQ(info.GetAudioEnd(), 5 * 417);
        }
    }
}

TEST(CMP3InfoTest, EmptyAndMissingFiles)
{
    SyntheticFile empty(std::vector<uint8_t>{});
    CMP3Info info;
    // An empty file scans successfully to an empty table and zero flags.
    EXPECT_TRUE(info.Scan(empty.path, 0, true, nullptr));
    EXPECT_EQ(info.GetFrameCount(), 0);
    EXPECT_EQ(info.m_nFlags, 0u);
    EXPECT_EQ(info.GetFirstFrameOffset(), 0);
    EXPECT_EQ(info.GetLastFrameOffset(), 0);

    RecordingProgress progress(340);
    EXPECT_FALSE(info.Scan(empty.dir.WFile("missing.mp3"), 0, true, &progress));
    // A scan that fails to open its file still reports exactly one progress value.
    EXPECT_EQ(progress.m_Values, std::vector<int>{400});
    EXPECT_FALSE(info.ReadFirstHeader(empty.dir.WFile("missing.mp3")));
}

TEST(CMP3InfoTest, FrameOffsetSentinels)
{
    std::vector<uint8_t> bytes;
    AppendFrames(bytes, Mpeg1Stereo(), 3);
    SyntheticFile file(bytes);
    CMP3Info info;
    ASSERT_TRUE(info.Scan(file.path, 0, true, nullptr));
    ASSERT_EQ(info.GetFrameCount(), 3);
    // Indices below zero return the first offset and indices past the end return the last.
    EXPECT_EQ(info.GetFrameOffset(-1), 0);
    EXPECT_EQ(info.GetFrameOffset(1), 417);
    EXPECT_EQ(info.GetFrameOffset(3), 834);
    EXPECT_EQ(info.GetFrameOffset(INT_MAX), 834);
    EXPECT_EQ(info.GetFirstFrameOffset(), 0);
    EXPECT_EQ(info.GetLastFrameOffset(), 834);

    // After Reset every index gives -1, while the first and last offsets fall back to 0.
    info.Reset();
    for (int index : {-1, 0, 3, INT_MAX})
        EXPECT_EQ(info.GetFrameOffset(index), -1);
    EXPECT_EQ(info.GetFirstFrameOffset(), 0);
    EXPECT_EQ(info.GetLastFrameOffset(), 0);
}

TEST(CMP3InfoTest, VbrHeaderFramesAreLeftOutAtEveryPosition)
{
    struct Case {
        const char* what;
        FrameSpec spec;
        int at;
        const char* tag;
        bool vbr;
    };
    // The tag sits after the 4-byte header plus the side information: 32 bytes for MPEG-1 stereo,
    // 17 for MPEG-1 mono and MPEG-2 stereo, and 9 for MPEG-2 mono, giving 36, 21, 21 and 13. Info
    // marks a CBR file, so VBR stays false.
    const Case cases[] = {
        {"Xing MPEG-1 stereo", Mpeg1Stereo(), 36, "Xing", true},
        {"Xing MPEG-1 mono", Mpeg1Mono(), 21, "Xing", true},
        {"Xing MPEG-2 stereo", Mpeg2Stereo(), 21, "Xing", true},
        {"Xing MPEG-2 mono", Mpeg2Mono(), 13, "Xing", true},
        {"Info MPEG-1 stereo", Mpeg1Stereo(), 36, "Info", false},
        {"Info MPEG-1 mono", Mpeg1Mono(), 21, "Info", false},
        {"Info MPEG-2 stereo", Mpeg2Stereo(), 21, "Info", false},
        {"Info MPEG-2.5 mono", Mpeg25Mono(), 13, "Info", false},
        {"VBRI", Mpeg1Stereo(), 36, "VBRI", true},
        {"Xing at a stereo place in a mono frame", Mpeg1Mono(), 36, "Xing", false},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.what);
        std::vector<uint8_t> bytes;
        AppendFrames(bytes, c.spec, 4);
        PutText(bytes, 0, c.at, c.tag);
        SyntheticFile file(bytes);
        CMP3Info info;
        ASSERT_TRUE(info.Scan(file.path, 0, true, nullptr));
        const int length = SpecFrameLength(c.spec);
        // Only the case of a Xing tag at the stereo offset in a mono frame goes unrecognised;
        // there the first frame stays audio.
        bool recognised = std::string(c.what).find("stereo place") == std::string::npos;
        EXPECT_EQ(info.GetFrameCount(), recognised ? 3 : 4);
        EXPECT_EQ(info.GetFirstFrameOffset(), recognised ? length : 0);
        EXPECT_EQ(info.m_bVBR, c.vbr);
    }
}

TEST(CMP3InfoTest, HeaderFrameIsSkippedByItsLengthNotSearchedThrough)
{
    // A seek table whose bytes look like a frame header.
    std::vector<uint8_t> bytes;
    AppendFrames(bytes, Mpeg1Stereo(), 4);
    PutText(bytes, 0, 36, "Xing");
    const uint8_t fake[] = {0xFF, 0xFB, 0x90, 0x64};
    // Plants a header-like pattern at byte 120 inside the Xing frame; a search through that frame
    // would wrongly add it as an entry.
    std::copy(fake, fake + 4, bytes.begin() + 120);
    SyntheticFile file(bytes);
    CMP3Info info;
    ASSERT_TRUE(info.Scan(file.path, 0, true, nullptr));
    EXPECT_EQ(info.GetFrames(), (std::vector<uint32_t>{417, 834, 1251}));
    EXPECT_TRUE(info.m_bVBR);
}

TEST(CMP3InfoTest, ScanAcrossTheBufferRefill)
{
    // Headers and a run of junk placed across the 10 MiB boundary of the
    // buffered reading; the table must match the unbuffered scan.
    const int boundary = CMP3Info::kBufferSize;
    struct Case {
        const char* what;
        int lead;   // zero bytes before the first frame
        int junkAt; // frame index after which 7 junk bytes follow, or -1
    };
    const int perFrame = 417;
    // With lead = (boundary - 2) % 417, some frame starts 2 bytes before the boundary, so its
    // 4-byte header is split across the refill.
    const int straddle = boundary - 2;
    // In the second case the frame before the junk ends at boundary - 3, so the 7 junk bytes run
    // from boundary - 3 through boundary + 3.
    const Case cases[] = {
        {"header across the boundary", straddle % perFrame, -1},
        {"junk across the boundary", (boundary - 3) % perFrame, (boundary - 3) / perFrame - 1},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.what);
        std::vector<uint8_t> bytes(size_t(c.lead), 0);
        // Enough frames to reach 40 frames past the boundary.
        const int frames = boundary / perFrame + 40;
        for (int i = 0; i < frames; ++i) {
            AppendFrame(bytes, Mpeg1Stereo());
            if (i == c.junkAt)
                bytes.insert(bytes.end(), 7, 0x55);
        }
        SyntheticFile file(bytes);
        CMP3Info buffered;
        CMP3Info direct;
        RecordingProgress progress(250);
        ASSERT_TRUE(buffered.Scan(file.path, 0, true, &progress));
        ASSERT_TRUE(direct.Scan(file.path, 0, false, nullptr));
        EXPECT_EQ(buffered.GetFrameCount(), frames);
        EXPECT_EQ(buffered.GetFrames(), direct.GetFrames());
        EXPECT_EQ(buffered.GetFrameOffset(0), c.lead);

        // Progress: every 1001st header, between the base and base + 100,
        // ending at base + 100.
        ASSERT_GE(progress.m_Values.size(), 2u);
        // One value per 1001 headers plus a final one, with values that never go down.
        EXPECT_EQ(progress.m_Values.size(), size_t(frames / 1001 + 1));
        EXPECT_EQ(progress.m_Values.back(), 300);
        for (size_t i = 1; i < progress.m_Values.size(); ++i)
            EXPECT_GE(progress.m_Values[i], progress.m_Values[i - 1]);
        EXPECT_GE(progress.m_Values.front(), 200);
    }
}

TEST(CMP3InfoTest, BufferedReadAtTheEndKeepsTheBuffer)
{
    std::string data(300, 'a');
    for (int i = 0; i < 300; ++i)
        data[i] = char(i & 0xFF);
    std::istringstream in(data);
    CMP3Info info;
    uint8_t out[400];
    int read = 0;
    // The stream holds bytes 0 to 299, each equal to its index.
    ASSERT_TRUE(info.ReadBuffered(in, out, 298, &read));
    EXPECT_EQ(read, 298);
    // Two bytes remain; a read of four copies them and finds no more.
    EXPECT_TRUE(info.ReadBuffered(in, out, 4, &read));
    EXPECT_EQ(read, 2);
    EXPECT_EQ(out[0], 298 & 0xFF);
    EXPECT_FALSE(info.ReadBuffered(in, out, 4, &read));
    EXPECT_EQ(read, 0);
    EXPECT_FALSE(info.FillBuffer(in));
    // Nothing moved: the skip back finds the same bytes.
    EXPECT_EQ(info.SkipBuffered(in, -10), 290);
    ASSERT_TRUE(info.ReadBuffered(in, out, 10, &read));
    EXPECT_EQ(read, 10);
    EXPECT_EQ(out[0], 290 & 0xFF);
    EXPECT_EQ(out[9], 299 & 0xFF);
}

TEST(CMP3InfoTest, ReadFirstHeader)
{
    CMP3Info info;
    // A layer II file has no layer III header, so the call returns true with version 0.
    EXPECT_TRUE(info.ReadFirstHeader(WFixturePath("layer2.mp3")));
    EXPECT_EQ(info.m_nVersionId, 0);

    EXPECT_TRUE(info.ReadFirstHeader(WFixturePath("mpeg25-11k-vbr.mp3")));
    EXPECT_EQ(info.m_nVersionId, 1);
    EXPECT_EQ(info.m_nLayer, 3);
    EXPECT_EQ(info.m_nSampleRate, 11025);
    EXPECT_EQ(info.m_nMode, 1);

    // A sync pattern is a frame only when its length leads to another header,
    // an ID3v1 tag or the end of the file.
    struct Follow {
        const char* what;
        std::vector<uint8_t> after;
        int versionId;
    };
    const Follow follows[] = {
        {"nothing behind: one-frame file", {}, 3},
        {"ID3v1 tag", {'T', 'A', 'G', 0, 0, 0, 0, 0}, 3},
        {"junk", {0x11, 0x22, 0x33, 0x44, 0x55}, 0},
    };
    for (const Follow& f : follows) {
        SCOPED_TRACE(f.what);
        // 50 filler bytes of 0x11 come ahead of the frame, so the header has to be searched for.
        std::vector<uint8_t> bytes(50, 0x11);
        AppendFrame(bytes, Mpeg1Stereo(), 0x11);
        bytes.insert(bytes.end(), f.after.begin(), f.after.end());
        SyntheticFile file(bytes);
        EXPECT_TRUE(info.ReadFirstHeader(file.path));
        EXPECT_EQ(info.m_nVersionId, f.versionId);
    }

    // Headers 4 bytes apart with the reserved rate, then a good one: the
    // 101st header may still be the first usable one, the 102nd may not.
    FrameSpec badRate = Mpeg2Mono();
    badRate.rateIndex = 3;
    for (int bad : {100, 101}) {
        SCOPED_TRACE(bad);
        std::vector<uint8_t> bytes;
        for (int i = 0; i < bad; ++i)
            AppendHeader(bytes, badRate);
        AppendFrames(bytes, Mpeg1Stereo(), 2);
        SyntheticFile file(bytes);
        // 100 bad headers followed by a good one are accepted; with 101 bad ones ReadFirstHeader
        // returns false.
        EXPECT_EQ(info.ReadFirstHeader(file.path), bad == 100);
        if (bad == 100) {
            EXPECT_EQ(info.m_nVersionId, 3);
            EXPECT_EQ(info.m_nSampleRate, 44100);
        }
    }
}

TEST(CMP3InfoTest, FilesOfTwoGibibytesOrMoreAreRefused)
{
    ScopedTempDir dir;
    const std::string path = dir.File("huge.mp3");
    std::vector<uint8_t> bytes;
    AppendFrames(bytes, Mpeg1Stereo(), 3);
    ASSERT_TRUE(WriteFileBytes(path, bytes));
    // Sparse: no data blocks are written.
    ASSERT_EQ(truncate(path.c_str(), off_t(INT_MAX) + 1), 0);
    CMP3Info info;
    EXPECT_FALSE(info.Scan(dir.WFile("huge.mp3"), 0, true, nullptr));
    ASSERT_EQ(truncate(path.c_str(), off_t(bytes.size())), 0);
    EXPECT_TRUE(info.Scan(dir.WFile("huge.mp3"), 0, true, nullptr));
    EXPECT_EQ(info.GetFrameCount(), 3);
}

TEST(CMP3InfoTest, ScannerHoldsNoScanBufferOfItsOwn)
{
    // Lives on a thread's stack like any small object.
    EXPECT_LT(sizeof(CMP3Info), 4096u);
    CMP3Info info;
    EXPECT_TRUE(info.Scan(WFixturePath("vbr-stereo.mp3"), 0, true, nullptr));
}

TEST(CMP3InfoTest, ScanWithStartAddsToTheTable)
{
    CMP3Info info;
    ASSERT_TRUE(info.Scan(WFixturePath("mpeg25-8k-mono.mp3"), 0, true, nullptr));
    // A second scan adds to the table instead of replacing it: 44 frames become 88.
    ASSERT_TRUE(info.Scan(WFixturePath("mpeg25-8k-mono.mp3"), 6336, false, nullptr));
    EXPECT_EQ(info.GetFrameCount(), 88);
    EXPECT_EQ(info.m_nFrameCount, 88);
}

TEST(CMP3InfoTest, SmallHelpers)
{
    EXPECT_EQ(CMP3Info::FormatMinutesSeconds(0), L"0:00");
    // Minutes are not wrapped into hours: 3725 s gives 62:05.
    EXPECT_EQ(CMP3Info::FormatMinutesSeconds(3725), L"62:05");
    EXPECT_EQ(CMP3Info::GetGenreText(17), L"");
    uint8_t b[] = {1, 2, 3};
    CMP3Info::ReverseBytes(b, 3);
    EXPECT_EQ(b[0], 3);
    EXPECT_EQ(b[2], 1);
}

TEST(CMP3InfoTest, SyncPatternsInDataBeforeTheAudioAreNoFrames)
{
    // What comes before 200 frames of MPEG-1, 128 kbit/s, 44.1 kHz.
    std::vector<uint8_t> junk(64, 0x11);
    // A stray MPEG-2 header in the lead-in whose frame length runs into the real audio; it must
    // not be taken as the first frame.
    AppendHeader(junk, Mpeg2Stereo()); // its length leads into the audio's first frame
    junk.insert(junk.end(), 40, 0x11);
    // An ID3v2 tag whose size leaves out most of its cover art; the art holds
    // a header of another rate, and ends in a pattern that, with the real
    // frame's first bytes, makes a header with a forbidden bitrate.
    std::vector<uint8_t> art;
    // The tag claims 100 bytes, so the JPEG marker, the 48 kHz header and the 0x5A run that follow
    // lie outside the tag.
    AppendId3v2(art, 100);
    const uint8_t jpeg[] = {0xFF, 0xD8, 0xFF, 0xE0, 0x00, 0x10, 'J', 'F', 'I', 'F'};
    art.insert(art.end(), jpeg, jpeg + sizeof jpeg);
    FrameSpec at48k = Mpeg1Stereo();
    at48k.rateIndex = 1;
    AppendHeader(art, at48k);
    art.insert(art.end(), 300, 0x5A);
    // Together with the first real frame's opening bytes, these two form a header with a forbidden
    // bitrate.
    art.insert(art.end(), {0xFF, 0xFB});
    struct Case {
        const char* what;
        std::vector<uint8_t> lead;
        bool xing;
    };
    const Case cases[] = {
        {"an MPEG-2 header in junk", junk, false},
        {"an MPEG-2 header in junk before a Xing frame", junk, true},
        {"cover art behind a tag with a wrong size, before a Xing frame", art, true},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.what);
        std::vector<uint8_t> bytes = c.lead;
        AppendFrames(bytes, Mpeg1Stereo(), 200);
        // Writes "Xing" into the first real frame, making it a VBR header frame rather than audio.
        if (c.xing)
            PutText(bytes, c.lead.size(), 36, "Xing");
        SyntheticFile file(bytes);
        // The first audio frame follows the lead-in, plus one 417-byte frame when that frame is a
        // Xing frame.
        const int first = static_cast<int>(c.lead.size()) + (c.xing ? 417 : 0);
        const int frames = c.xing ? 199 : 200;
        for (bool buffered : {true, false}) {
            SCOPED_TRACE(buffered);
            CMP3Info info;
            ASSERT_TRUE(info.Scan(file.path, 0, buffered, nullptr));
            ASSERT_EQ(info.GetFrameCount(), frames);
            EXPECT_EQ(info.m_nFrameCount, frames);
            EXPECT_EQ(info.GetFirstFrameOffset(), first);
            EXPECT_EQ(info.GetLastFrameOffset(), first + (frames - 1) * 417);
            EXPECT_EQ(info.m_nVersionId, 3);
            EXPECT_EQ(info.m_nSampleRate, 44100);
            EXPECT_EQ(info.m_nBitrate, 128u);
            EXPECT_EQ(info.m_bVBR, c.xing);
        }
        // The first-header search and the scan agree.
        Mp3Controller controller;
        ASSERT_TRUE(controller.Open(file.path, false, nullptr));
        const FileInfoStruct& facts = *controller.GetFileInfo();
        // FileInfoStruct numbers MPEG-1 as 1, where the scanner gives 3.
        EXPECT_EQ(facts.m_nVersion, 1);
        EXPECT_EQ(facts.m_nSampleRate, 44100);
        EXPECT_EQ(facts.m_nDataOffset, static_cast<uint64_t>(first));
        EXPECT_EQ(facts.m_bVBR, c.xing);
        EXPECT_EQ(facts.m_nFrameCount, static_cast<unsigned>(frames));
    }
}
