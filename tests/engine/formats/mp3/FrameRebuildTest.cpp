#include "engine/adapters/DecoderOps.h"
#include "engine/formats/mp3/CMP3Info.h"
#include "engine/formats/mp3/FrameWindow.h"
#include "engine/formats/mp3/Mp3Controller.h"
#include "tests/engine/formats/mp3/SyntheticFrames.h"
#include "tests/support/Mp3TestFrames.h"
#include "tests/support/TestSupport.h"

#include <gtest/gtest.h>

#include <algorithm>
#include <fstream>

namespace {

constexpr int kLen = 417; // MPEG-1 128 kbit/s 44.1 kHz

// Frame bytes past the header carry a position pattern so that any copy
// from a wrong place shows.
void AppendPatternFrame(std::vector<uint8_t>& out, const FrameSpec& spec, int mdb)
{
    const size_t start = out.size();
    AppendFrame(out, spec, 0, kLen);
    for (size_t i = start + 4; i < out.size(); ++i)
        out[i] = uint8_t((i * 7 + 3) & 0xFF);
    const size_t at = start + (spec.crc ? 6 : 4);
    if (spec.versionBits == 3) {
        out[at] = uint8_t(mdb >> 1);
        out[at + 1] = uint8_t((out[at + 1] & 0x7F) | ((mdb & 1) << 7));
    } else {
        out[at] = uint8_t(mdb);
    }
    if (spec.crc) {
        int side = CMP3Info::SideInfoSize(3, spec.mode) + 2;
        uint16_t crc = ComputeFrameCrc(out.data() + start, side);
        out[start + 4] = uint8_t(crc >> 8);
        out[start + 5] = uint8_t(crc);
    }
}

struct ScannedFile {
    ScopedTempDir dir;
    std::vector<uint8_t> bytes;
    CMP3Info info;
    std::ifstream in;
    explicit ScannedFile(const std::vector<uint8_t>& content) : bytes(content)
    {
        EXPECT_TRUE(WriteFileBytes(dir.File("f.mp3"), bytes));
        EXPECT_TRUE(info.Scan(dir.WFile("f.mp3"), 0, true, nullptr));
        in.open(dir.File("f.mp3"), std::ios::binary);
    }
    explicit ScannedFile(const std::string& fixture) : bytes(ReadFileBytes(FixturePath(fixture)))
    {
        EXPECT_TRUE(info.Scan(WFixturePath(fixture), 0, true, nullptr));
        in.open(FixturePath(fixture), std::ios::binary);
    }
    std::vector<uint8_t> Slice(int from, int count) const
    {
        return std::vector<uint8_t>(bytes.begin() + from, bytes.begin() + from + count);
    }
};

std::vector<int> Range(int first, int end)
{
    std::vector<int> v;
    for (int i = first; i < end; ++i)
        v.push_back(i);
    return v;
}

int MainDataBegin(const uint8_t* f)
{
    bool crc = (f[1] & 1) == 0;
    int at = crc ? 6 : 4;
    int v = (f[at] << 8) | f[at + 1];
    return (f[1] & 0x08) ? v >> 7 : v >> 8;
}

// Frame 0 stereo, frame 1 mono with CRC reaching 100 bytes back, frame 2
// stereo reaching 150 bytes back (more than its body holds), frames 3 and 4
// self-contained.
std::vector<uint8_t> ReservoirStream(int firstMdb)
{
    FrameSpec monoCrc = Mpeg1Mono();
    monoCrc.crc = true;
    std::vector<uint8_t> bytes;
    AppendPatternFrame(bytes, Mpeg1Stereo(), firstMdb);
    AppendPatternFrame(bytes, monoCrc, 100);
    AppendPatternFrame(bytes, Mpeg1Stereo(), 150);
    AppendPatternFrame(bytes, Mpeg1Stereo(), 0);
    AppendPatternFrame(bytes, Mpeg1Stereo(), 0);
    return bytes;
}

} // namespace

TEST(FrameRebuildTest, ListFrameRangesFollowsTheTable)
{
    ScannedFile f("mpeg25-8k-mono.mp3");
    const int n = f.info.GetFrameCount();
    std::vector<FrameRange> r = Mp3Controller::ListFrameRanges({0, 5, n - 1, n + 3}, &f.info);
    ASSERT_EQ(r.size(), 4u);
    EXPECT_EQ(r[0].m_nOffset, 0);
    EXPECT_EQ(r[0].m_nLength, 144);
    EXPECT_EQ(r[1].m_nIndex, 5);
    EXPECT_EQ(r[1].m_nOffset, f.info.GetFrameOffset(5));
    EXPECT_EQ(r[1].m_nLength, f.info.GetFrameOffset(6) - f.info.GetFrameOffset(5));
    EXPECT_EQ(r[2].m_nLength, 0); // the table's last frame
    EXPECT_EQ(r[3].m_nLength, 0);

    CMP3Info empty;
    EXPECT_TRUE(Mp3Controller::ListFrameRanges({0, 1}, &empty).empty());
}

TEST(FrameRebuildTest, ContiguousGatheringReadsTheRunOnce)
{
    ScannedFile f("vbr-stereo.mp3");
    std::vector<uint8_t> buffer;
    int length = -1;
    auto ranges = Mp3Controller::ListFrameRanges(Range(3, 13), &f.info);
    ASSERT_TRUE(Mp3Controller::GatherFrames(ranges, &buffer, &length, true, f.in, &f.info));
    const int from = f.info.GetFrameOffset(3);
    const int to = f.info.GetFrameOffset(13);
    EXPECT_EQ(length, to - from);
    EXPECT_EQ(buffer, f.Slice(from, to - from));

    EXPECT_TRUE(Mp3Controller::GatherFrames({}, &buffer, &length, true, f.in, &f.info));
    EXPECT_EQ(length, 0);
    EXPECT_FALSE(Mp3Controller::GatherFrames(ranges, nullptr, &length, true, f.in, &f.info));
    // Only the last frame: no bytes to read.
    auto last = Mp3Controller::ListFrameRanges({f.info.GetFrameCount() - 1}, &f.info);
    EXPECT_FALSE(Mp3Controller::GatherFrames(last, &buffer, &length, true, f.in, &f.info));
}

TEST(FrameRebuildTest, RebuiltFramesCarryTheirOwnMainData)
{
    ScannedFile f(ReservoirStream(0));
    ASSERT_EQ(f.info.GetFrameCount(), 5);
    std::vector<uint8_t> buffer;
    int length = 0;
    auto ranges = Mp3Controller::ListFrameRanges(Range(0, 5), &f.info);
    ASSERT_TRUE(Mp3Controller::GatherFrames(ranges, &buffer, &length, false, f.in, &f.info));
    // Frames 0, 1, 3 (standing in for 2) and 3; the last frame yields nothing.
    ASSERT_EQ(length, 4 * kLen);

    EXPECT_EQ(f.Slice(0, kLen), std::vector<uint8_t>(buffer.begin(), buffer.begin() + kLen));

    // Frame 1: mono with CRC, so its side information ends at 23 (the
    // scanner's stereo mode would say 38). Its main data: the last 100 body
    // bytes of frame 0, then its own body up to where frame 2's begins.
    const uint8_t* rebuilt = buffer.data() + kLen;
    const int side = 23;
    const int mainSize = 2 * kLen + 100 - kLen - side - 150;
    std::vector<uint8_t> expected = f.Slice(kLen, side);
    expected[6] = 0;
    expected[7] &= 0x7F;
    const std::vector<uint8_t> reservoir = f.Slice(kLen - 100, 100);
    expected.insert(expected.end(), reservoir.begin(), reservoir.end());
    const std::vector<uint8_t> own = f.Slice(kLen + side, mainSize - 100);
    expected.insert(expected.end(), own.begin(), own.end());
    expected.resize(kLen, 0);
    uint16_t crc = ComputeFrameCrc(expected.data(), side);
    expected[4] = uint8_t(crc >> 8);
    expected[5] = uint8_t(crc);
    EXPECT_EQ(std::vector<uint8_t>(rebuilt, rebuilt + kLen), expected);
    EXPECT_EQ(MainDataBegin(rebuilt), 0);
    EXPECT_NE((f.bytes[kLen + 4] << 8) | f.bytes[kLen + 5], (expected[4] << 8) | expected[5]);

    // Frame 2 cannot hold its main data: frame 3 is rebuilt in its place.
    EXPECT_EQ(std::vector<uint8_t>(buffer.begin() + 2 * kLen, buffer.begin() + 3 * kLen), f.Slice(3 * kLen, kLen));
    EXPECT_EQ(std::vector<uint8_t>(buffer.begin() + 3 * kLen, buffer.begin() + 4 * kLen), f.Slice(3 * kLen, kLen));
}

TEST(FrameRebuildTest, ReservoirBeforeTheFirstFrameLeavesTheFrameOut)
{
    ScannedFile f(ReservoirStream(10));
    std::vector<uint8_t> buffer;
    int length = 0;
    auto ranges = Mp3Controller::ListFrameRanges({0, 3}, &f.info);
    ASSERT_TRUE(Mp3Controller::GatherFrames(ranges, &buffer, &length, false, f.in, &f.info));
    ASSERT_EQ(length, kLen);
    EXPECT_EQ(std::vector<uint8_t>(buffer.begin(), buffer.begin() + kLen), f.Slice(3 * kLen, kLen));

    // The last frame alone: nothing at all.
    auto last = Mp3Controller::ListFrameRanges({4}, &f.info);
    ASSERT_TRUE(Mp3Controller::GatherFrames(last, &buffer, &length, false, f.in, &f.info));
    EXPECT_EQ(length, 0);
}

TEST(FrameRebuildTest, FrameCrcMatchesTheEncoder)
{
    ScannedFile f("crc-cbr.mp3");
    ASSERT_GT(f.info.GetFrameCount(), 100);
    for (int i = 0; i < f.info.GetFrameCount(); ++i) {
        const uint8_t* frame = f.bytes.data() + f.info.GetFrameOffset(i);
        uint16_t stored = uint16_t((frame[4] << 8) | frame[5]);
        ASSERT_EQ(ComputeFrameCrc(frame, 38), stored) << i;
    }
}

TEST(FrameRebuildTest, RebuildingRealStreamsGivesValidSelfContainedFrames)
{
    for (const char* name :
         {"crc-cbr.mp3", "crc-vbr.mp3", "mpeg2-mono-vbr.mp3", "cbr-128-stereo-notag.mp3", "mpeg25-11k-vbr.mp3"}) {
        SCOPED_TRACE(name);
        ScannedFile f(name);
        const int n = f.info.GetFrameCount();
        std::vector<uint8_t> window;
        int windowBytes = 0;
        int windowStart = 0;
        auto all = Mp3Controller::ListFrameRanges(Range(0, n), &f.info);
        ASSERT_TRUE(Mp3Controller::ReadFrameWindow(all, &window, &windowBytes, &windowStart, f.in));
        EXPECT_EQ(windowStart, 0);
        EXPECT_EQ(windowBytes, int(f.bytes.size()));

        int rebuilt = 0;
        for (const FrameRange& r : all) {
            std::vector<uint8_t> out(Mp3Controller::kRebuildRoom, 0xEE);
            int len = Mp3Controller::RebuildFrame(r, out.data(), int(out.size()), window.data(), windowBytes,
                                                  windowStart, &f.info);
            if (len <= 0)
                continue;
            ++rebuilt;
            // A frame too small for its main data is replaced by a later one,
            // so the length is that of the frame actually written.
            const uint32_t v = (uint32_t(out[0]) << 24) | (uint32_t(out[1]) << 16) | (uint32_t(out[2]) << 8) | out[3];
            ASSERT_EQ(len, CMP3Info::FrameLengthOf(v)) << r.m_nIndex;
            // Header bytes 0-3 survive; main data starts right away.
            EXPECT_EQ(out[0], 0xFF);
            EXPECT_EQ(MainDataBegin(out.data()), 0);
            const int side = GetSideInfoEnd(0, &f.info, out.data(), len, 0);
            if ((out[1] & 1) == 0) {
                ASSERT_EQ(uint16_t((out[4] << 8) | out[5]), ComputeFrameCrc(out.data(), side));
            }
            EXPECT_EQ(out[len], 0xEE); // nothing written past the frame
        }
        // All but the last and those reaching before the first frame.
        EXPECT_GE(rebuilt, n - 3);
    }
}

namespace {

// Full-rate output of one feed of `bytes`.
std::vector<uint8_t> DecodeAll(DecoderOps* decoder, const std::vector<uint8_t>& bytes, int frames)
{
    decoder->SetQuarterRate(0);
    decoder->OpenFeed();
    std::vector<uint8_t> out(size_t(frames) * Mp3Controller::kDecodeAreaPerFrame);
    size_t done = 0;
    int result = decoder->Decode(bytes.data(), bytes.size(), out.data(), out.size(), &done);
    size_t total = done;
    while (result != DecoderOps::kNeedMore && result != DecoderOps::kError && total < out.size()) {
        result = decoder->Decode(nullptr, 0, out.data() + total, out.size() - total, &done);
        if (done == 0 && result != DecoderOps::kNewFormat)
            break;
        total += done;
    }
    out.resize(total);
    return out;
}

} // namespace

TEST(FrameRebuildTest, RebuiltFramesDecodeAsInTheStreamAfterALeadIn)
{
    struct Case {
        const char* name;
        int samples; // per frame
    };
    const Case cases[] = {{"cbr-128-stereo-notag.mp3", 1152},
                          {"vbr-stereo.mp3", 1152},
                          {"mpeg2-stereo-cbr.mp3", 576},
                          {"crc-cbr.mp3", 1152}};
    DecoderOps* decoder = CreateDecoderOps();
    ASSERT_NE(decoder, nullptr);
    ASSERT_TRUE(decoder->HasHandle());
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        ScannedFile f(c.name);
        const int n = f.info.GetFrameCount();
        // The stream decoded in one feed: frame i's samples at i * samples.
        std::vector<uint8_t> whole(f.bytes.begin() + f.info.GetFrameOffset(0), f.bytes.end());
        const std::vector<uint8_t> inStream = DecodeAll(decoder, whole, n);
        ASSERT_GE(int(inStream.size()), (n - 1) * c.samples);

        // A frame whose main data outgrows its body (main_data_begin above
        // the next frame's) is replaced by its successor; compare frames that
        // are rebuilt as themselves, with two such frames before them.
        auto ownRebuild = [&](int i) {
            return MainDataBegin(f.bytes.data() + f.info.GetFrameOffset(i))
                   <= MainDataBegin(f.bytes.data() + f.info.GetFrameOffset(i + 1));
        };
        int compared = 0;
        for (int k = 20; k + 2 < n; ++k) {
            if (!ownRebuild(k - 2) || !ownRebuild(k - 1) || !ownRebuild(k))
                continue;
            // Frames k - 10 .. k + 1, each rebuilt to stand alone.
            auto ranges = Mp3Controller::ListFrameRanges(Range(k - 10, k + 2), &f.info);
            std::vector<uint8_t> rebuilt;
            int length = 0;
            ASSERT_TRUE(Mp3Controller::GatherFrames(ranges, &rebuilt, &length, false, f.in, &f.info));
            rebuilt.resize(size_t(length));
            const std::vector<uint8_t> out = DecodeAll(decoder, rebuilt, 12);
            ASSERT_GE(int(out.size()), 11 * c.samples);
            const auto expected = inStream.begin() + size_t(k) * c.samples;
            ASSERT_TRUE(std::equal(out.begin() + 10 * c.samples, out.begin() + 11 * c.samples, expected))
                << "frame " << k;
            // Not trivially silent.
            EXPECT_NE(*std::max_element(expected, expected + c.samples), 128);
            ++compared;
        }
        EXPECT_GE(compared, 3);
    }
    FreeDecoderOps(decoder);
}

// The side information accessors against an independent parse, over every
// frame of mono and stereo, MPEG-1, 2 and 2.5, protected and not: the main
// data size is the granules' part2_3_length in whole bytes, and writing
// main_data_begin or silent granules changes those fields only.
TEST(FrameRebuildTest, SideInformationFieldsAreReadAndWrittenInPlace)
{
    const char* const sources[] = {
        "cbr-128-stereo.mp3",     "mpeg1-mono-vbr.mp3",      "crc-vbr.mp3",
        "crc-mpeg1-mono-vbr.mp3", "mpeg2-mono-vbr.mp3",      "crc-mpeg2-stereo-vbr.mp3",
        "mpeg25-11k-vbr.mp3",     "crc-mpeg25-mono-cbr.mp3", "music-vbr-v0.mp3",
    };
    for (const char* name : sources) {
        SCOPED_TRACE(name);
        const std::vector<uint8_t> file = ReadFileBytes(FixturePath(name));
        const std::vector<TestFrame> frames = WalkMp3Frames(file);
        ASSERT_GT(frames.size(), 10u);
        for (const TestFrame& t : frames) {
            if (t.m_bVbrHeader)
                continue;
            const size_t side = SideInfoEnd(&file[t.m_nOffset]);
            const std::vector<uint8_t> frame(file.begin() + static_cast<long>(t.m_nOffset),
                                             file.begin() + static_cast<long>(t.m_nOffset + side));
            const std::vector<SideInfoField> fields = ParseSideInfo(frame.data());
            int bits = 0;
            for (const SideInfoField& f : fields)
                bits += f.m_nBits == 12 ? static_cast<int>(f.m_nValue) : 0; // part2_3_length
            EXPECT_EQ(GetMainDataSize(frame.data()), (bits + 7) / 8);

            std::vector<uint8_t> moved = frame;
            SetMainDataBegin(moved.data(), t.m_bMpeg1 ? 300 : 200);
            const std::vector<SideInfoField> after = ParseSideInfo(moved.data());
            ASSERT_FALSE(after.empty());
            EXPECT_EQ(after[0].m_nValue, t.m_bMpeg1 ? 300u : 200u);
            for (size_t i = 1; i < fields.size(); ++i)
                EXPECT_EQ(after[i].m_nValue, fields[i].m_nValue);
            EXPECT_TRUE(std::equal(frame.begin(), frame.begin() + 4, moved.begin()));

            std::vector<uint8_t> silent = frame;
            SilenceGranules(silent.data());
            EXPECT_EQ(GetMainDataSize(silent.data()), 0);
            const std::vector<SideInfoField> quiet = ParseSideInfo(silent.data());
            ASSERT_EQ(quiet.size(), fields.size());
            // Zero: scfsi, and per granule part2_3_length, big_values, scalefac_compress.
            std::vector<bool> zero(fields.size(), false);
            const size_t channels = t.m_bStereo ? 2 : 1;
            for (size_t i = 0; t.m_bMpeg1 && i < channels; ++i)
                zero[2 + i] = true;
            for (size_t i = 0; i < fields.size(); ++i) {
                if (fields[i].m_nBits == 12) {
                    zero[i] = zero[i + 1] = zero[i + 3] = true;
                }
            }
            for (size_t i = 0; i < fields.size(); ++i)
                EXPECT_EQ(quiet[i].m_nValue, zero[i] ? 0u : fields[i].m_nValue) << "field " << i;
        }
    }
}
