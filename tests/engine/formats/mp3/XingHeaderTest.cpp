/*
 * Tests the Xing frame writer, which turns a list of AudioFragment spans of opened Mp3Controller
 * sources into one frame. WriteXingHeader writes that frame into a stream, and each test reads it
 * back from disk to check the copied header, the tag's place, the flags, the counts and the
 * 100-entry seek table. The expected values are sums of scanner frame offsets plus the growth
 * JoinFrame reports for each fragment's first frame, which is written self-contained.
 * CountXingTotals, GetXingPosition and BuildXingToc are checked against those same sums. A
 * fragment's start and length are derived here from frame indices times m_dFrameDuration.
 */
#include "engine/formats/mp3/XingHeader.h"

#include "engine/StringConv.h"
#include "engine/formats/mp3/JoinFrame.h"
#include "engine/formats/mp3/Mp3Controller.h"
#include "tests/engine/formats/mp3/SyntheticFrames.h"
#include "tests/support/TestSupport.h"

#include <gtest/gtest.h>

#include <algorithm>
#include <cmath>
#include <fstream>

namespace {

using Bytes = std::vector<unsigned char>;

uint32_t BE32(const unsigned char* p)
{
    // Xing fields are big-endian, so bytes 00 00 00 64 read as 100.
    return (uint32_t(p[0]) << 24) | (uint32_t(p[1]) << 16) | (uint32_t(p[2]) << 8) | p[3];
}

// The Xing frame written for the fragments, read back from a file.
Bytes WriteFrame(const std::vector<AudioFragment>& fragments, const std::string& path, bool* ok)
{
    std::fstream out(path, std::ios::in | std::ios::out | std::ios::trunc | std::ios::binary);
    *ok = WriteXingHeader(out, fragments);
    // Closing flushes the stream's buffer, so ReadFileBytes sees every byte written.
    out.close();
    return ReadFileBytes(path);
}

int Offset(Mp3Controller& c, int frame)
{
    // This is the scanner's byte offset of frame index `frame` in the source, so differences of
    // two offsets give frame lengths, including any bytes lying between frames.
    return c.GetScanner()->GetFrameOffset(frame);
}

// Bytes the self-contained form of a fragment's first frame adds.
int Growth(Mp3Controller& c, int frame)
{
    JoinFrame join;
    EXPECT_TRUE(c.BuildJoinFrame(frame, &join));
    // Growth is what the join frame's self-contained form adds over the source frame's own length;
    // it is zero when nothing is borrowed.
    return join.GetGrowth();
}

// k of seek-table entry i, for 100 frames: floor(i * 0.01 * 100) in double,
// which is i - 1 at i = 29 and 58.
int EntryFrame100(int i)
{
    return (i == 29 || i == 58) ? i - 1 : i;
}

} // namespace

TEST(XingHeader, OneFragmentOfAStereoSource)
{
    ScopedTempDir dir;
    // 300 frames of 128 kbit/s at 44.1 kHz, 417 or 418 bytes as an encoder pads them.
    std::vector<uint8_t> stream;
    for (int i = 0; i < 300; ++i) {
        FrameSpec spec = Mpeg1Stereo();
        // Frames 1, 4, 7 and so on are padded to 418 bytes; the rest are 417, so frame 2 is 417
        // and frame 100 is 418.
        spec.padding = (i % 3 == 1) ? 1 : 0;
        AppendFrame(stream, spec, static_cast<uint8_t>(i));
    }
    WriteFileBytes(dir.File("cbr.mp3"), stream);
    Mp3Controller c;
    ASSERT_TRUE(c.Open(dir.WFile("cbr.mp3"), false, nullptr));
    ASSERT_EQ(c.GetScanner()->GetFrameCount(), 300);
    const Bytes source = ReadFileBytes(dir.File("cbr.mp3"));
    const double msf = c.GetFileInfo()->m_dFrameDuration;
    // Frames [100, 200): start and end just inside their frames.
    const int start = static_cast<int>(std::ceil(100 * msf));
    const int end = static_cast<int>(std::ceil(200 * msf));
    const std::vector<AudioFragment> fragments = {{&c, start, end - start}};

    bool ok = false;
    const Bytes frame = WriteFrame(fragments, dir.File("x.mp3"), &ok);
    ASSERT_TRUE(ok);
    // The template is frame 2, which is unpadded, so the written frame is 417 bytes.
    const int length = Offset(c, 3) - Offset(c, 2);
    ASSERT_EQ(length, 417);
    ASSERT_EQ(frame.size(), static_cast<size_t>(length));
    EXPECT_TRUE(std::equal(frame.begin(), frame.begin() + 4, source.begin() + Offset(c, 2)));
    // After the 4-byte header, the 32 bytes of MPEG-1 stereo side info are left zero, which puts
    // the tag at offset 36.
    EXPECT_TRUE(std::all_of(frame.begin() + 4, frame.begin() + 36, [](unsigned char b) { return b == 0; }));
    EXPECT_EQ(std::string(frame.begin() + 36, frame.begin() + 40), "Xing");
    // Flags 7 are the frames, bytes and TOC fields together; no quality field follows.
    EXPECT_EQ(BE32(&frame[40]), 7u);
    EXPECT_EQ(BE32(&frame[44]), 100u);
    // Frame 100 (418 bytes, its body filled with 100) borrows 200 bytes of
    // the frames before (main_data_begin 0x6464 >> 7): written
    // self-contained it needs 618, and 192 kbit/s gives 626.
    const int growth = 626 - (Offset(c, 101) - Offset(c, 100));
    EXPECT_EQ(Growth(c, 100), growth);
    const int bytes = Offset(c, 200) - Offset(c, 100) + growth;
    // The byte field counts the Xing frame itself on top of the audio, while CountXingTotals below
    // leaves it out.
    EXPECT_EQ(BE32(&frame[48]), static_cast<uint32_t>(bytes + length));
    EXPECT_EQ(frame[52], 0);
    for (int i = 1; i < 100; ++i) {
        const int p = Offset(c, 100 + EntryFrame100(i)) - Offset(c, 100) + growth;
        // Each entry is the position of its frame over the total bytes, in 256ths and truncated.
        // For example, with p = 5000 and bytes = 42000, the entry is 5000 * 256 / 42000 = 30.
        EXPECT_EQ(frame[52 + i], static_cast<unsigned char>(p * 256 / bytes)) << "entry " << i;
    }
    // 52 + 100 = 152, so everything past the table up to the frame's end stays zero.
    EXPECT_TRUE(std::all_of(frame.begin() + 152, frame.end(), [](unsigned char b) { return b == 0; }));

    int countedBytes = 0;
    int countedFrames = 0;
    ASSERT_TRUE(CountXingTotals(fragments, &countedBytes, &countedFrames));
    EXPECT_EQ(countedBytes, bytes);
    EXPECT_EQ(countedFrames, 100);
}

TEST(XingHeader, TagPositionFollowsVersionAndChannels)
{
    ScopedTempDir dir;
    const struct {
        const char* m_sFile;
        size_t m_nAt;
    } cases[] = {
        {"vbr-stereo.mp3", 36},     {"mpeg1-mono-vbr.mp3", 21}, {"mpeg2-mono-vbr.mp3", 13},
        {"mpeg25-11k-vbr.mp3", 21}, {"crc-vbr.mp3", 36},
    };
    for (const auto& t : cases) {
        Mp3Controller c;
        ASSERT_TRUE(c.Open(WFixturePath(t.m_sFile), false, nullptr)) << t.m_sFile;
        bool ok = false;
        const Bytes frame = WriteFrame({{&c, 0, 1000}}, dir.File("x.mp3"), &ok);
        ASSERT_TRUE(ok) << t.m_sFile;
        EXPECT_EQ(
            std::string(frame.begin() + static_cast<long>(t.m_nAt), frame.begin() + static_cast<long>(t.m_nAt) + 4),
            "Xing")
            << t.m_sFile;
    }
}

TEST(XingHeader, TheSeekTableRunsOnAcrossSources)
{
    ScopedTempDir dir;
    Mp3Controller a;
    Mp3Controller b;
    ASSERT_TRUE(a.Open(WFixturePath("vbr-stereo.mp3"), false, nullptr));
    ASSERT_TRUE(b.Open(WFixturePath("crc-vbr.mp3"), false, nullptr));
    const double msf = a.GetFileInfo()->m_dFrameDuration;
    // 50 frames of each, from frame 10 of a and frame 20 of b.
    const std::vector<AudioFragment> fragments = {
        {&a, static_cast<int>(std::ceil(10 * msf)),
         static_cast<int>(std::ceil(60 * msf)) - static_cast<int>(std::ceil(10 * msf))},
        {&b, static_cast<int>(std::ceil(20 * msf)),
         static_cast<int>(std::ceil(70 * msf)) - static_cast<int>(std::ceil(20 * msf))},
    };
    // Both first frames are written self-contained, with their own lengths.
    const int growthA = Growth(a, 10);
    const int growthB = Growth(b, 20);
    EXPECT_GT(growthA, 0);
    EXPECT_GT(growthB, 0);
    const int bytesA = Offset(a, 60) - Offset(a, 10) + growthA;
    const int bytesB = Offset(b, 70) - Offset(b, 20) + growthB;
    int bytes = 0;
    int frames = 0;
    ASSERT_TRUE(CountXingTotals(fragments, &bytes, &frames));
    EXPECT_EQ(frames, 100);
    EXPECT_EQ(bytes, bytesA + bytesB);
    // Positions are byte offsets in the output of the frame with the given index across all
    // fragments. Index 50 is b's first frame, which starts right after all of a's bytes.
    EXPECT_EQ(GetXingPosition(fragments, 0), 0);
    EXPECT_EQ(GetXingPosition(fragments, 1), Offset(a, 11) - Offset(a, 10) + growthA);
    EXPECT_EQ(GetXingPosition(fragments, 49), Offset(a, 59) - Offset(a, 10) + growthA);
    EXPECT_EQ(GetXingPosition(fragments, 50), bytesA);
    // Frame 75 is b's 25th frame, source frame 45, shifted by a's bytes and b's own growth.
    EXPECT_EQ(GetXingPosition(fragments, 75), bytesA + Offset(b, 45) - Offset(b, 20) + growthB);
    EXPECT_EQ(GetXingPosition(fragments, 100), bytes);

    uint8_t table[100];
    ASSERT_TRUE(BuildXingToc(fragments, bytes, frames, table));
    for (int i = 1; i < 100; ++i) {
        const int p = GetXingPosition(fragments, EntryFrame100(i));
        // The clamp keeps a position that rounds to 256 within a byte.
        EXPECT_EQ(table[i], static_cast<uint8_t>(std::min(255, p * 256 / bytes))) << i;
    }
}

TEST(XingHeader, APartOfTheLastFrameOnlyHasAZeroTable)
{
    Mp3Controller c;
    ASSERT_TRUE(c.Open(WFixturePath("vbr-stereo.mp3"), false, nullptr));
    const int last = static_cast<int>(c.GetFileInfo()->m_nDuration) - 1;
    // A start of m_nDuration - 1 lies in the last frame, so the fragment holds that frame alone.
    const std::vector<AudioFragment> fragments = {{&c, last, 1000}};
    int bytes = -1;
    int frames = -1;
    ASSERT_TRUE(CountXingTotals(fragments, &bytes, &frames));
    // The last frame counts, with its own length by its header (the file
    // ends with it), self-contained.
    const int n = c.GetScanner()->GetFrameCount();
    EXPECT_EQ(bytes, static_cast<int>(c.GetFileInfo()->m_nSize) - Offset(c, n - 1) + Growth(c, n - 1));
    EXPECT_EQ(frames, 1);
    uint8_t table[100];
    // The table is prefilled with 0xAA so the check proves every entry was written. With one
    // frame, every entry maps to frame 0 at position 0.
    std::fill(table, table + 100, uint8_t{0xAA});
    ASSERT_TRUE(BuildXingToc(fragments, bytes, frames, table));
    EXPECT_TRUE(std::all_of(table, table + 100, [](uint8_t v) { return v == 0; }));
}

TEST(XingHeader, TemplateAndInputFailures)
{
    ScopedTempDir dir;
    const FrameSpec spec = Mpeg1Stereo();
    const int length = SpecFrameLength(spec);
    for (int frames : {1, 2, 3}) {
        // Too few frames for a template from frame 2 on: the first whole
        // frame, whatever its place, the last one included.
        SCOPED_TRACE(frames);
        std::vector<uint8_t> bytes;
        AppendFrames(bytes, spec, frames);
        WriteFileBytes(dir.File("short.mp3"), bytes);
        Mp3Controller c;
        ASSERT_TRUE(c.Open(dir.WFile("short.mp3"), false, nullptr));
        ASSERT_EQ(c.GetScanner()->GetFrameCount(), frames);
        bool ok = false;
        const Bytes frame = WriteFrame({{&c, 0, 100}}, dir.File("x.mp3"), &ok);
        ASSERT_TRUE(ok);
        // With fewer than three frames there is no frame 2, and the template falls back to the
        // first whole frame at the same length.
        ASSERT_EQ(frame.size(), static_cast<size_t>(length));
        EXPECT_TRUE(std::equal(frame.begin(), frame.begin() + 4, bytes.begin()));
    }
    {
        // A source closed since: no header of it can be read, no template.
        std::vector<uint8_t> bytes;
        AppendFrames(bytes, spec, 2);
        WriteFileBytes(dir.File("closed.mp3"), bytes);
        Mp3Controller c;
        ASSERT_TRUE(c.Open(dir.WFile("closed.mp3"), false, nullptr));
        // Closing the source after opening leaves its scanner unable to read a header.
        c.Close();
        std::fstream out(dir.File("x.mp3"), std::ios::in | std::ios::out | std::ios::trunc | std::ios::binary);
        const uint8_t table[100] = {};
        EXPECT_FALSE(WriteXingFrame(out, 1000, 2, table, &c));
        // A failed write leaves the stream untouched at position 0.
        EXPECT_EQ(out.tellp(), 0);
    }
    {
        // Frame 2 is followed by stray bytes: its length in the table is not
        // the length of its header, so frame 3 is the template.
        std::vector<uint8_t> bytes;
        AppendFrames(bytes, spec, 3);
        bytes.insert(bytes.end(), 5, 0x11);
        FrameSpec padded = spec;
        padded.padding = 1;
        AppendFrame(bytes, padded);
        AppendFrames(bytes, spec, 6);
        WriteFileBytes(dir.File("gap.mp3"), bytes);
        Mp3Controller c;
        ASSERT_TRUE(c.Open(dir.WFile("gap.mp3"), false, nullptr));
        // The 5 stray bytes count toward frame 2's span in the scanner's offsets.
        ASSERT_EQ(Offset(c, 3) - Offset(c, 2), length + 5);
        bool ok = false;
        const Bytes frame = WriteFrame({{&c, 0, 200}}, dir.File("x.mp3"), &ok);
        ASSERT_TRUE(ok);
        ASSERT_EQ(frame.size(), static_cast<size_t>(length + 1));
        // Bit 0x02 of header byte 2 is the padding bit, and the frame is length + 1 long because
        // frame 3 is padded.
        EXPECT_EQ(frame[2] & 0x02, 0x02); // the padded header of frame 3
    }
    Mp3Controller c;
    ASSERT_TRUE(c.Open(WFixturePath("vbr-stereo.mp3"), false, nullptr));
    bool ok = true;
    // An empty fragment list fails.
    WriteFrame({}, dir.File("x.mp3"), &ok);
    EXPECT_FALSE(ok);
    // A fragment with no controller fails.
    WriteFrame({{nullptr, 0, 100}}, dir.File("x.mp3"), &ok);
    EXPECT_FALSE(ok);
    // A default-constructed fstream has no file open, so the write must fail.
    std::fstream closed;
    EXPECT_FALSE(WriteXingHeader(closed, {{&c, 0, 100}}));
}
