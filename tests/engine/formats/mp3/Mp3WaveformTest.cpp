#include "engine/adapters/DecoderOps.h"
#include "engine/formats/mp3/BucketMinMax.h"
#include "engine/formats/mp3/CMP3Info.h"
#include "engine/formats/mp3/Mp3Controller.h"
#include "engine/StringConv.h"
#include "tests/engine/formats/mp3/DecodeTestSupport.h"
#include "tests/support/TestSupport.h"

#include <gtest/gtest.h>

#include <algorithm>
#include <cmath>
#include <vector>

namespace {

bool Same(const GraphSample& a, const GraphSample& b)
{
    return SamePeaks({a}, {b});
}

class Mp3WaveformTest : public ::testing::Test {
protected:
    void OpenFixture(const std::string& fixture)
    {
        ASSERT_TRUE(m_Controller.Open(WFixturePath(fixture), true, nullptr));
        m_dMsf = m_Controller.GetFileInfo()->m_dFrameDuration;
        m_Peaks = *m_Controller.GetPeaks();
        ASSERT_FALSE(m_Peaks.empty());
    }

    Mp3Controller m_Controller;
    double m_dMsf = 0;
    std::vector<GraphSample> m_Peaks;
};

TEST_F(Mp3WaveformTest, PointCountAndClosedStream)
{
    OpenFixture("cbr-128-stereo.mp3");
    std::vector<GraphSample> out;
    EXPECT_TRUE(m_Controller.GetWaveform(0, 1000, &out, 0, 100.0));
    EXPECT_TRUE(m_Controller.GetWaveform(0, 1000, &out, 0, 1.0));
    EXPECT_TRUE(out.empty());
    EXPECT_FALSE(m_Controller.GetWaveform(0, 1000, &out, -1, 100.0));
    EXPECT_FALSE(m_Controller.GetWaveform(0, 1000, &out, -1, 1.0));
    m_Controller.Close();
    EXPECT_FALSE(m_Controller.GetWaveform(0, 1000, &out, 10, 100.0));
    EXPECT_FALSE(m_Controller.GetWaveform(0, 1000, &out, 10, 1.0));
    EXPECT_TRUE(out.empty());
}

TEST_F(Mp3WaveformTest, PeakWayReadsThePeakTable)
{
    OpenFixture("cbr-128-stereo.mp3");
    const int count = static_cast<int>(m_Peaks.size());
    const int duration = static_cast<int>(count * m_dMsf);

    // The whole table in one point.
    std::vector<GraphSample> out;
    ASSERT_TRUE(m_Controller.GetWaveform(0, duration, &out, 1, 1000.0));
    ASSERT_EQ(out.size(), 1u);
    int lo = 255, hi = 0;
    for (const GraphSample& s : m_Peaks) {
        lo = std::min<int>(lo, s.m_nMin);
        hi = std::max<int>(hi, s.m_nMax);
    }
    EXPECT_EQ(out[0].m_nMin, lo);
    EXPECT_EQ(out[0].m_nMax, hi);

    // More points than entries: entries 10, 11 and 12 repeat, in order.
    out.clear();
    const int start = static_cast<int>(std::ceil(10 * m_dMsf));
    const int end = static_cast<int>(std::floor(13 * m_dMsf));
    ASSERT_TRUE(m_Controller.GetWaveform(start, end, &out, 24, 31.0));
    ASSERT_EQ(out.size(), 24u);
    size_t at = 10;
    for (const GraphSample& s : out) {
        if (!Same(s, m_Peaks[at]) && at < 12 && Same(s, m_Peaks[at + 1]))
            ++at;
        EXPECT_TRUE(Same(s, m_Peaks[at])) << "point covering entry " << at;
    }
    EXPECT_EQ(at, 12u);

    // Past the last entry: the last entry, for every point asked for.
    out.clear();
    ASSERT_TRUE(m_Controller.GetWaveform(duration + 500, duration + 5000, &out, 7, 600.0));
    ASSERT_EQ(out.size(), 7u);
    for (const GraphSample& s : out)
        EXPECT_TRUE(Same(s, m_Peaks.back()));

    // A range running backwards yields zero points.
    out.clear();
    ASSERT_TRUE(m_Controller.GetWaveform(2000, 1000, &out, 4, 250.0));
    ASSERT_EQ(out.size(), 4u);
    for (const GraphSample& s : out)
        EXPECT_TRUE(Same(s, MakePeak(0, 0)));
}

// Bytes a frame gives at full rate (1152 or 576) and at quarter rate.
struct DecodeCase {
    const char* fixture;
    int startMs;
    int points;
    double msPerPoint;
    bool quarter;
};

// The points of the decode way over a decode from the file's start
// (`sequential`, g bytes a frame): the range cut out of it to the byte.
::testing::AssertionResult ExpectedPoints(const std::vector<uint8_t>& sequential, double msf, int g, int startMs,
                                          int points, double msPerPoint, std::vector<GraphSample>* expected)
{
    const double f = startMs / msf;
    const double span = points * msPerPoint / msf;
    const double endF = std::ceil(f + span);
    const double base = std::floor(f);
    const int from = static_cast<int>(base) * g + static_cast<int>(std::floor((f - base) * g + 0.5));
    const int to = static_cast<int>(endF) * g - static_cast<int>(std::floor((endF - span - f) * g + 0.5));
    if (to > static_cast<int>(sequential.size())
        || !BucketMinMax(sequential.data() + from, to - from, expected, points))
        return ::testing::AssertionFailure() << "range [" << from << ", " << to << ") outside the decode";
    return ::testing::AssertionSuccess();
}

// The decode way must answer the buckets that a decode from the file's
// start gives for the same range: the lead-in and tail frames are cut off
// exactly, and the lead-in rebuilds the decoder's state.
TEST(Mp3Waveform, DecodeWayMatchesASequentialDecode)
{
    const DecodeCase cases[] = {
        {"cbr-128-stereo.mp3", 1000, 50, 2.0, false}, // F >= 10: 10 lead-in frames
        {"cbr-128-stereo.mp3", 1000, 30, 20.0, true}, // 33 frames for 30 points: quarter rate
        {"cbr-128-stereo.mp3", 0, 40, 3.0, false},    // F < 10, span < 10: 10 tail frames
        {"cbr-128-stereo.mp3", 0, 20, 30.0, true},    // F < 10, span >= 10: the range alone
        {"cbr-128-stereo.mp3", 130, 40, 3.0, false},  // F < 10 past the first frame: its reservoir
        {"cbr-128-stereo.mp3", 200, 20, 30.0, true},
        {"long-mono-32.mp3", 20013, 100, 5.0, false}, // MPEG-2, deep in the file
        {"long-mono-32.mp3", 20013, 64, 25.0, true},
    };
    for (const DecodeCase& c : cases) {
        Mp3Controller controller;
        ASSERT_TRUE(controller.Open(WFixturePath(c.fixture), true, nullptr));
        const double msf = controller.GetFileInfo()->m_dFrameDuration;
        const int samples = controller.GetFileInfo()->m_bLsf ? 576 : 1152;
        const int g = c.quarter ? samples / 4 : samples;
        const std::vector<uint8_t> sequential = DecodeSequential(controller, c.quarter);
        std::vector<GraphSample> expected;
        ASSERT_TRUE(ExpectedPoints(sequential, msf, g, c.startMs, c.points, c.msPerPoint, &expected));

        std::vector<GraphSample> out;
        ASSERT_TRUE(controller.GetWaveform(c.startMs, 0, &out, c.points, c.msPerPoint));
        EXPECT_EQ(GetSharedDecoder()->GetQuarterRate(), c.quarter ? 1 : 0) << c.fixture;
        EXPECT_TRUE(SamePeaks(expected, out))
            << c.fixture << " from " << c.startMs << " ms, " << c.points << " x " << c.msPerPoint << " ms";
    }
}

// Zoomed in at a sharp onset after a quiet passage of low-bitrate VBR, the
// window's first frames borrow their bit reservoir from many small frames
// before it: the points are those of one full decode of the file by the
// library, at full and at quarter rate.
TEST(Mp3Waveform, DecodeWayAtOnsetsEqualsAFullDecode)
{
    const char* const fixtures[] = {"onsets-mpeg2-24k-v9.mp3", "onsets-mpeg2-24k-stereo-v8.mp3",
                                    "onsets-mpeg2-22k-quiet-v7.mp3", "onsets-mpeg1-32k-v9.mp3"};
    struct Zoom {
        int points;
        double msPerPoint;
    };
    const Zoom zooms[] = {{40, 2.0}, {30, 20.0}};
    for (const char* fixture : fixtures) {
        const std::string path = FixturePath(fixture);
        const std::vector<uint8_t> full[] = {FullDecodeBytes(path, false), FullDecodeBytes(path, true)};
        std::vector<int> onsets;
        const std::vector<GraphSample> peaks = FullDecodePeaks(path);
        for (size_t i = 1; i < peaks.size() && onsets.size() < 6; ++i)
            if (peaks[i - 1].m_nMax - peaks[i - 1].m_nMin <= 8 && peaks[i].m_nMax - peaks[i].m_nMin >= 40)
                onsets.push_back(static_cast<int>(i));
        ASSERT_EQ(onsets.size(), 6u) << fixture;

        Mp3Controller controller;
        ASSERT_TRUE(controller.Open(Utf8ToWString(path), true, nullptr));
        const double msf = controller.GetFileInfo()->m_dFrameDuration;
        const int samples = controller.GetFileInfo()->m_bLsf ? 576 : 1152;
        for (const int onset : onsets) {
            for (int at = onset - 2; at <= onset + 1; ++at) {
                for (const Zoom& z : zooms) {
                    const int startMs = static_cast<int>(std::ceil((at + 0.25) * msf));
                    std::vector<GraphSample> out;
                    ASSERT_TRUE(controller.GetWaveform(startMs, 0, &out, z.points, z.msPerPoint));
                    const bool quarter = GetSharedDecoder()->GetQuarterRate() != 0;
                    std::vector<GraphSample> expected;
                    ASSERT_TRUE(ExpectedPoints(full[quarter ? 1 : 0], msf, quarter ? samples / 4 : samples, startMs,
                                               z.points, z.msPerPoint, &expected));
                    EXPECT_TRUE(SamePeaks(expected, out))
                        << fixture << " from " << startMs << " ms, " << z.points << " x " << z.msPerPoint << " ms";
                }
            }
        }
    }
}

TEST_F(Mp3WaveformTest, ThirtyMillisecondsIsTheLastDecodedZoom)
{
    OpenFixture("cbr-128-stereo.mp3");
    // The decode way ignores endMs, the peak way uses nothing else: a range
    // that ends where it starts tells them apart.
    const int start = 1000;
    std::vector<GraphSample> decoded;
    ASSERT_TRUE(m_Controller.GetWaveform(start, start, &decoded, 10, 30.0));
    std::vector<GraphSample> peaks;
    ASSERT_TRUE(m_Controller.GetWaveform(start, start, &peaks, 10, 30.1));
    ASSERT_EQ(peaks.size(), 10u);
    ASSERT_LT(static_cast<size_t>(start / m_dMsf), m_Peaks.size());
    const GraphSample& entry = m_Peaks[static_cast<size_t>(start / m_dMsf)];
    for (const GraphSample& s : peaks)
        EXPECT_TRUE(Same(s, entry));
    ASSERT_EQ(decoded.size(), 10u);
    EXPECT_FALSE(std::all_of(decoded.begin(), decoded.end(), [&](const GraphSample& s) { return Same(s, entry); }));
}

TEST_F(Mp3WaveformTest, QuarterRateFromSixteenMillisecondsAPoint)
{
    OpenFixture("cbr-128-stereo.mp3"); // 26.122 ms a frame
    struct Case {
        int frames, points, quarter;
    };
    const Case cases[] = {
        {10, 20, 0}, // trunc(13.06)
        {10, 10, 1}, // trunc(26.12)
        {10, 17, 0}, // trunc(15.37)
        {10, 16, 1}, // trunc(16.33)
    };
    for (const Case& c : cases) {
        std::vector<int> frames;
        m_Controller.PrepareFrames(&frames, 7, c.frames, c.points);
        EXPECT_EQ(GetSharedDecoder()->GetQuarterRate(), c.quarter) << c.points << " points";
        ASSERT_EQ(static_cast<int>(frames.size()), c.frames);
        EXPECT_EQ(frames.front(), 7);
        EXPECT_EQ(frames.back(), 7 + c.frames - 1);
    }
}

TEST(Mp3Waveform, TrimCutsExtraFramesAndFractions)
{
    Mp3Controller controller;
    struct Case {
        int length, listed;
        bool lead, tail;
        double head, tailFraction;
        int first, remaining; // first byte kept, bytes kept
    };
    const Case cases[] = {
        {2000, 20, true, false, 0.0, 0.0, 1000, 1000}, // 100 bytes a frame
        {2000, 20, false, true, 0.0, 0.0, 0, 1000},
        {2000, 20, true, false, 0.25, 0.5, 1025, 925}, // g from the untrimmed length
        {2000, 20, false, false, 0.004, 0.0, 0, 2000}, // rounds to no byte
        {500, 10, true, false, 0.0, 0.0, 0, 500},      // nothing would be left
        {500, 10, false, true, 0.0, 0.0, 0, 500},
    };
    for (const Case& c : cases) {
        std::vector<uint8_t> bytes(c.length);
        for (int i = 0; i < c.length; ++i)
            bytes[i] = static_cast<uint8_t>(i % 251);
        int length = c.length;
        controller.TrimDecoded(bytes.data(), &length, c.listed, c.lead, c.tail, c.head, c.tailFraction);
        EXPECT_EQ(length, c.remaining);
        EXPECT_EQ(bytes[0], static_cast<uint8_t>(c.first % 251));
    }
}

TEST(Mp3Waveform, EmptyPeakTableAnswersSilence)
{
    ScopedTempDir dir;
    const std::string path = dir.File("one.mp3");
    ASSERT_TRUE(WriteFirstFrames("long-mono-32.mp3", 1, path));
    Mp3Controller controller;
    ASSERT_TRUE(controller.Open(Utf8ToWString(path), true, nullptr));
    ASSERT_TRUE(controller.GetPeaks()->empty());
    std::vector<GraphSample> out;
    ASSERT_TRUE(controller.GetWaveform(0, 1000, &out, 5, 200.0));
    ASSERT_EQ(out.size(), 5u);
    for (const GraphSample& s : out)
        EXPECT_TRUE(Same(s, MakePeak(128, 128)));
}

} // namespace
