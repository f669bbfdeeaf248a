/*
 * Tests silence detection over a document's waveform table, where each entry holds a byte min and
 * max and counts as silent when both lie in the band GetBand derives from the dB level. Detect
 * appends each silent run as a (start ms, length ms) pair. A run is reported only once it lasts
 * the silence duration, and an open run absorbs sound bursts shorter than the sound duration. The
 * fixture gives every entry a fixed span of milliseconds, so S and Q patterns turn into exact
 * expected times across one or several fragments.
 */
#include "engine/SilenceDetector.h"

#include "engine/AudioFile.h"
#include "engine/SplitApp.h"
#include "tests/engine/EngineFixture.h"

#include <gtest/gtest.h>

#include <string>
#include <utility>
#include <vector>

namespace {

using Intervals = std::vector<std::pair<int, int>>;

GraphSample Entry(int min, int max)
{
    GraphSample s;
    s.m_nMin = static_cast<uint8_t>(min);
    s.m_nMax = static_cast<uint8_t>(max);
    return s;
}

// 'S' a sound entry (100, 160), 'Q' digital zero (128, 128).
std::vector<GraphSample> Pattern(const std::string& pattern)
{
    std::vector<GraphSample> peaks;
    for (char c : pattern)
        peaks.push_back(c == 'S' ? Entry(100, 160) : Entry(128, 128));
    return peaks;
}

SilenceParams Params(double level, double silence, double sound)
{
    SilenceParams p;
    p.m_dLevel = level;
    p.m_dSilenceDuration = silence;
    p.m_dSoundDuration = sound;
    return p;
}

class SilenceDetectorTest : public EngineTest {
protected:
    // The source length is entry count times entry span, e.g. 16 entries of 100 ms make 1600 ms,
    // so the table covers the source exactly.
    FakeController* Source(const std::vector<GraphSample>& peaks, double d)
    {
        FakeController* source = NewSource(static_cast<unsigned>(peaks.size() * d));
        source->SetPeaks(peaks);
        source->SetPeakDuration(d);
        return source;
    }

    Intervals Detect(AudioFile* document, const SilenceParams& params)
    {
        Intervals out;
        EXPECT_TRUE(GetSplitApp()->GetSilenceDetector()->Detect(document, params, out));
        return out;
    }
};

TEST(SilenceBand, LevelTable)
{
    struct Case {
        double level;
        int lo;
        int hi;
    };
    // Digital zero (127..128) is always inside the band.
    const Case cases[] = {{-100, 127, 128}, {-60, 127, 128}, {-50, 127, 128}, {-48, 126, 128}, {-40, 126, 128},
                          {-30, 123, 131},  {-20, 114, 140}, {-6, 63, 191},   {0, -1, 255}};
    // At -6 dB the band 63..191 admits entries of moderate amplitude, and at 0 dB it spans every
    // byte value, so any entry is silent.
    for (const Case& c : cases) {
        int lo = 0;
        int hi = 0;
        SilenceDetector::GetBand(c.level, &lo, &hi);
        EXPECT_EQ(lo, c.lo) << c.level;
        EXPECT_EQ(hi, c.hi) << c.level;
    }
}

TEST_F(SilenceDetectorTest, PatternsOfOneFragment)
{
    struct Case {
        const char* pattern;
        Intervals expected;
    };
    // With 100 ms entries, the first pattern has eight Q entries from 300 to 1100 ms, giving (300,
    // 800). In the fourth, each Q run lasts 300 ms and neither reaches 500 ms, so no silence is
    // open for the single S to be absorbed into.
    const Case cases[] = {
        {"SSSQQQQQQQQSSSSS", {{300, 800}}},
        {"SSSQQQQQQQQSSQQQ", {{300, 1300}}}, // the burst is absorbed; reaches the end
        {"QQQQSSQQQQSSSSS", {{0, 1000}}},    // the burst is absorbed
        {"SSSQQQSQQQSSSSS", {}},             // the first sound keeps running
        {"QQQQQQQQQQ", {{0, 1000}}},
        {"SSSSSSSSSS", {}},
        {"", {}},
    };
    for (const Case& c : cases) {
        const std::vector<GraphSample> peaks = Pattern(c.pattern);
        AudioFile document(1, L"doc", L"doc");
        document.AppendFragment(Source(peaks, 100.0), 0, static_cast<int>(peaks.size()) * 100, false);
        EXPECT_EQ(Detect(&document, Params(-40, 500, 250)), c.expected) << c.pattern;
    }
}

TEST_F(SilenceDetectorTest, WholeMp3FileCountsItsLastFrameAsSilence)
{
    // 100 frames of 1152 samples at 44100 Hz: 2613 ms, 99 table entries.
    const double d = 1152000.0 / 44100.0;
    // At 0 dB the full-range entry (0, 255) still falls inside the band -1..255, so both levels
    // must give the same single silence.
    for (const auto& [level, entry] : {std::pair{-40.0, Entry(128, 128)}, std::pair{0.0, Entry(0, 255)}}) {
        AudioFile document(1, L"doc", L"doc");
        // The 99 entries cover about 2586 ms of the 2613 ms fragment, and the last frame's span
        // has no entry of its own.
        document.AppendFragment(Source(std::vector<GraphSample>(99, entry), d), 0, 2613, false);
        EXPECT_EQ(Detect(&document, Params(level, 500, 250)), (Intervals{{1, 2612}})) << level;
    }
}

TEST_F(SilenceDetectorTest, DigitalZeroIsSilenceAtEveryLevel)
{
    for (double level : {-60.0, -80.0, -100.0}) {
        AudioFile document(1, L"doc", L"doc");
        // Zero as decoded (128) and as the band's centre (127); then a quiet sound.
        std::vector<GraphSample> peaks(6, Entry(128, 128));
        peaks.insert(peaks.end(), 6, Entry(127, 127));
        peaks.insert(peaks.end(), 4, Entry(127, 129));
        document.AppendFragment(Source(peaks, 100.0), 0, 1600, false);
        // At these levels the band is 127..128, so the (127, 129) entries are sound. Their 400 ms
        // exceeds the 250 ms sound duration and ends the silence after 12 entries, at 1200 ms.
        EXPECT_EQ(Detect(&document, Params(level, 500, 250)), (Intervals{{0, 1200}})) << level;
    }
}

TEST_F(SilenceDetectorTest, FragmentsCarryTheRunsAndTheirDocumentTimes)
{
    FakeController* a = Source(Pattern("SSSQQQQQQQQSSSSS"), 100.0);
    FakeController* empty = Source({}, 100.0);
    FakeController* b = Source(Pattern("SSSSQQQQ"), 100.0);
    FakeController* c = Source(Pattern("QQQQSSSS"), 100.0);
    struct Case {
        const char* name;
        std::vector<AudioFragment> fragments;
        Intervals expected;
    };
    // Times add up over the fragments. In the first case the second copy of a starts at 1600 +
    // 1000 ms, so its silence at 300 lands at 2900. In the fifth case the second silence is b's
    // 400 ms of Q plus a's Q from 500 to 1100, giving (1200, 1000).
    const Case cases[] = {
        // A fragment beyond its table still takes its length in the document.
        {"passed-over fragment", {{a, 0, 1600}, {empty, 0, 1000}, {a, 0, 1600}}, {{300, 800}, {2900, 800}}},
        // An open silence reaches across it.
        {"silence across it", {{b, 0, 800}, {empty, 0, 1000}, {c, 0, 800}}, {{400, 1800}}},
        {"silence across fragments", {{b, 0, 800}, {c, 0, 800}}, {{400, 800}}},
        // Entries that a fragment lacks at the end of its table count as silence.
        {"missing tail", {{a, 1000, 1000}}, {}},
        {"missing tail after a silence", {{a, 300, 800}, {b, 0, 800}, {a, 500, 1500}}, {{0, 800}, {1200, 1000}}},
        {"one empty table", {{empty, 0, 1000}}, {}},
    };
    for (const Case& k : cases) {
        AudioFile document(1, L"doc", L"doc");
        for (const AudioFragment& f : k.fragments)
            document.AppendFragment(f.m_pSource, f.m_nStart, f.m_nLength, false);
        EXPECT_EQ(Detect(&document, Params(-40, 500, 250)), k.expected) << k.name;
        document.Clear(false);
    }
    // The four sources are shared by every case, so they are released only after the loop.
    for (FakeController* s : {a, empty, b, c})
        Registry()->Release(s);
}

TEST_F(SilenceDetectorTest, NullAndEmptyDocuments)
{
    SilenceDetector* detector = GetSplitApp()->GetSilenceDetector();
    Intervals out{{7, 7}};
    // A null document fails, while an empty one succeeds without appending anything.
    EXPECT_FALSE(detector->Detect(nullptr, Params(-40, 500, 250), out));
    AudioFile document(1, L"doc", L"doc");
    EXPECT_TRUE(detector->Detect(&document, Params(-40, 500, 250), out));
    // The list is the caller's: nothing is removed from it.
    EXPECT_EQ(out, (Intervals{{7, 7}}));
}

// A real file: 1 s of tone, 1.5 s of digital silence, 1 s of tone.
TEST(SilenceDetectorFile, FindsTheSilenceBetweenTwoTones)
{
    ScopedTempDir temp;
    MessageRecorder messages;
    AudioFile* document = GetSplitApp()->OpenFile(WFixturePath("tone-silence-tone.mp3"), nullptr);
    ASSERT_NE(document, nullptr);
    Intervals out;
    EXPECT_TRUE(GetSplitApp()->GetSilenceDetector()->Detect(document, Params(-40, 500, 250), out));
    ASSERT_EQ(out.size(), 1u);
    // The encoder and decoder delay the audio by about one frame.
    const double frameMs = 1152000.0 / 44100.0;
    // Two frames of tolerance cover that delay for both the start and the 1500 ms length.
    EXPECT_NEAR(out[0].first, 1000 + frameMs, 2 * frameMs);
    EXPECT_NEAR(out[0].second, 1500, 2 * frameMs);
    GetSplitApp()->CloseFile(document);
    // Closing the only document must leave no controller registered.
    EXPECT_EQ(GetSplitApp()->GetRegistry()->GetCount(), 0);
}

} // namespace
