#include "engine/adapters/DecoderOps.h"
#include "engine/formats/mp3/CMP3Info.h"
#include "engine/formats/mp3/Mp3Controller.h"
#include "engine/formats/mp3/PreDecoderMP3.h"
#include "engine/StringConv.h"
#include "engine/formats/mp3/BucketMinMax.h"
#include "tests/engine/formats/mp3/DecodeTestSupport.h"
#include "tests/support/Mp3Decoding.h"
#include "tests/support/TestSupport.h"

#include <gtest/gtest.h>

#include <boost/filesystem/operations.hpp>

#include <algorithm>
#include <fstream>
#include <vector>

namespace {

constexpr const char* kLong = "long-mono-32.mp3"; // 1036 frames

// Batch sizes that NextBatch lists for each of the four ranges of a file.
struct BatchCase {
    int frames;
    std::vector<std::vector<int>> batches; // per range
};

std::vector<int> BatchSizes(PreDecoderMP3& p, int first, int end, int* firstListed)
{
    std::vector<int> sizes;
    *firstListed = -1;
    for (int d = 0;; ++d) {
        std::vector<int> list;
        const bool more = p.NextBatch(&list, d, first, end);
        if (!list.empty()) {
            if (*firstListed < 0)
                *firstListed = list.front();
            for (size_t i = 1; i < list.size(); ++i)
                EXPECT_EQ(list[i], list[i - 1] + 1);
            sizes.push_back(static_cast<int>(list.size()));
        }
        if (!more)
            break;
    }
    return sizes;
}

TEST(PreDecoderMP3, BatchesCoverEveryFrameButTheLast)
{
    const BatchCase cases[] = {
        {0, {{}, {}, {}, {}}},
        {1, {{}, {}, {}, {}}},
        {5, {{1}, {1}, {1}, {1}}},
        {1000, {{100, 100, 50}, {100, 100, 50}, {100, 100, 50}, {100, 100, 49}}},
    };
    ScopedTempDir dir;
    for (const BatchCase& c : cases) {
        CMP3Info scanner;
        if (c.frames > 0) {
            const std::string path = dir.File("first-" + std::to_string(c.frames) + ".mp3");
            ASSERT_TRUE(WriteFirstFrames(kLong, c.frames, path));
            ASSERT_TRUE(scanner.Scan(Utf8ToWString(path), 0, true, nullptr));
        }
        ASSERT_EQ(scanner.GetFrameCount(), c.frames);
        Mp3Controller owner;
        PreDecoderMP3 p(&owner, &scanner, nullptr);
        const int n = c.frames;
        const int bounds[] = {0, n / 4, n / 2, 3 * n / 4, n};
        for (int k = 0; k < 4; ++k) {
            int firstListed = -1;
            EXPECT_EQ(BatchSizes(p, bounds[k], bounds[k + 1], &firstListed), c.batches[k])
                << c.frames << " frames, range " << k;
            if (!c.batches[k].empty()) {
                EXPECT_EQ(firstListed, bounds[k]);
            }
        }
    }
}

// The table of a four-thread run must not show where one batch or quarter
// ends and the next begins.
TEST(PreDecoderMP3, FourThreadTableEqualsOneSequentialDecode)
{
    ScopedTempDir dir;
    struct Source {
        std::string fixture;
        int frames; // 0: the whole file
    };
    const Source sources[] = {
        {kLong, 0},                // MPEG-2 mono, 1035 entries over 11 batches
        {kLong, 1000},             // the 250-frame quarters
        {kLong, 5},                // one frame a quarter
        {"cbr-128-stereo.mp3", 0}, // MPEG-1 joint stereo
        {"vbr-stereo.mp3", 0},     // a deep bit reservoir
        {"mpeg25-8k-mono.mp3", 0},
        {"crc-cbr.mp3", 0},
    };
    for (const Source& s : sources) {
        std::string path = FixturePath(s.fixture);
        if (s.frames > 0) {
            path = dir.File("first-" + std::to_string(s.frames) + "-" + s.fixture);
            ASSERT_TRUE(WriteFirstFrames(s.fixture, s.frames, path));
        }
        Mp3Controller c;
        ASSERT_TRUE(c.Open(Utf8ToWString(path), true, nullptr)) << path;
        const int frames = c.GetScanner()->GetFrameCount();
        ASSERT_GT(frames, 1);
        const std::vector<GraphSample>& table = *c.GetPeaks();
        EXPECT_EQ(static_cast<int>(table.size()), frames - 1) << path;
        EXPECT_TRUE(SamePeaks(SequentialPeaks(c), table)) << path;
        // Noise has no silent frame: a batch start that lost its bit
        // reservoir would show as one (the first frames hold the encoder delay).
        for (size_t i = 2; i < table.size(); ++i)
            EXPECT_FALSE(IsSilentFiller(table[i])) << path << " entry " << i;
    }
}

// The audio frames of `fixture` (not its last), `times` over.
bool WriteRepeated(const std::string& fixture, int times, const std::string& path)
{
    CMP3Info info;
    if (!info.Scan(WFixturePath(fixture), 0, true, nullptr) || info.GetFrameCount() < 2)
        return false;
    const std::vector<unsigned char> file = ReadFileBytes(FixturePath(fixture));
    const std::vector<unsigned char> frames(file.begin() + info.GetFrameOffset(0),
                                            file.begin() + info.GetFrameOffset(info.GetFrameCount() - 1));
    std::vector<unsigned char> bytes;
    for (int i = 0; i < times; ++i)
        bytes.insert(bytes.end(), frames.begin(), frames.end());
    return WriteFileBytes(path, bytes);
}

// The table as a fresh feed per batch makes it: the batch's frames behind the
// lead frames a fresh feed starts with and ahead of the frame after it, the
// lead's output dropped.
std::vector<GraphSample> FreshFeedPerBatch(Mp3Controller& c)
{
    CMP3Info* scanner = c.GetScanner();
    const int n = scanner->GetFrameCount();
    const int perFrame = (c.GetFileInfo()->m_bLsf ? 576 : 1152) / 4;
    std::ifstream in(ToPath(c.GetFileInfo()->m_sPath).string(), std::ios::binary);
    DecoderOps* decoder = CreateLibraryDecoderOps();
    decoder->SetQuarterRate(1);
    PreDecoderMP3 lister(&c, scanner, nullptr);
    std::vector<GraphSample> table;
    const int bounds[] = {0, n / 4, n / 2, 3 * n / 4, n};
    for (int k = 0; k < 4; ++k) {
        bool more = true;
        for (int d = 0; more; ++d) {
            std::vector<int> list;
            more = lister.NextBatch(&list, d, bounds[k], bounds[k + 1]);
            if (list.empty())
                continue;
            const int lead = list.front() - PreDecoderMP3::FeedStart(*scanner, list.front());
            std::vector<int> frames;
            for (int f = list.front() - lead; f <= list.back() + 1; ++f)
                frames.push_back(f);
            std::vector<uint8_t> out(frames.size() * Mp3Controller::kDecodeAreaPerFrame);
            const int len = Mp3Controller::DecodeFrames(out.data(), static_cast<int>(out.size()), frames, true, scanner,
                                                        in, decoder);
            const int count = static_cast<int>(list.size());
            const int skip = std::min(lead * perFrame, len);
            const int take = std::min(len - skip, count * perFrame);
            std::vector<GraphSample> entries;
            if (take > 0)
                BucketMinMax(out.data() + skip, take, &entries, count);
            entries.resize(static_cast<size_t>(count), MakePeak(0x80, 0x80));
            table.insert(table.end(), entries.begin(), entries.end());
        }
    }
    FreeDecoderOps(decoder);
    return table;
}

// The running feed that carries one batch into the next yields the very
// entries a fresh feed per batch gives, also where a deep reservoir or short
// frames make a fresh feed lose the first frames of a batch.
TEST(PreDecoderMP3, RunningFeedGivesWhatAFreshFeedPerBatchGives)
{
    ScopedTempDir dir;
    struct Source {
        const char* fixture;
        int times;
    };
    const Source sources[] = {
        {"cbr-128-stereo.mp3", 12}, // MPEG-1: about 430 frames a quarter
        {"vbr-stereo.mp3", 12},     // a deep bit reservoir
        {"mpeg2-mono-vbr.mp3", 12}, // MPEG-2: 576 samples a frame
        {"mpeg25-8k-mono.mp3", 30}, // frames of a few dozen bytes
    };
    for (const Source& s : sources) {
        const std::string path = dir.File(std::string("repeated-") + s.fixture);
        ASSERT_TRUE(WriteRepeated(s.fixture, s.times, path)) << s.fixture;
        Mp3Controller c;
        ASSERT_TRUE(c.Open(Utf8ToWString(path), true, nullptr)) << s.fixture;
        ASSERT_GT(c.GetScanner()->GetFrameCount(), 4 * 3 * PreDecoderMP3::kBatchFrames) << s.fixture;
        EXPECT_TRUE(SamePeaks(FreshFeedPerBatch(c), *c.GetPeaks())) << s.fixture;
    }
}

// Low-bitrate VBR with sharp onsets after quiet passages: an onset frame
// borrows its bit reservoir from many small frames back.
const char* const kOnsetFixtures[] = {
    "onsets-mpeg2-24k-v9.mp3", "onsets-mpeg2-24k-stereo-v8.mp3", "onsets-mpeg2-22k-quiet-v7.mp3",
    "onsets-mpeg2-16k-v5.mp3", "onsets-mpeg1-32k-v9.mp3",        "onsets-mpeg1-48k-v4.mp3",
};

bool Quiet(const GraphSample& s)
{
    return s.m_nMax - s.m_nMin <= 8;
}

// Entries where sound follows a quiet entry.
std::vector<int> Onsets(const std::vector<GraphSample>& peaks)
{
    std::vector<int> onsets;
    for (size_t i = 1; i < peaks.size(); ++i)
        if (Quiet(peaks[i - 1]) && peaks[i].m_nMax - peaks[i].m_nMin >= 40)
            onsets.push_back(static_cast<int>(i));
    return onsets;
}

// Whatever frame a batch or a quarter starts at, its entries are those of
// one full decode of the file by the library: a fresh feed must not read an
// onset as silence for want of the reservoir it borrows.
TEST(PreDecoderMP3, PeaksAtOnsetsEqualAFullDecode)
{
    ScopedTempDir dir;
    for (const char* fixture : kOnsetFixtures) {
        const std::string path = FixturePath(fixture);
        const std::vector<GraphSample> full = FullDecodePeaks(path);
        const std::vector<int> onsets = Onsets(full);
        ASSERT_GE(onsets.size(), 8u) << fixture;

        // The four-thread table of the whole file.
        Mp3Controller c;
        ASSERT_TRUE(c.Open(Utf8ToWString(path), true, nullptr)) << fixture;
        EXPECT_TRUE(SamePeaks(full, *c.GetPeaks())) << fixture;

        // A fresh feed at every frame around each onset.
        DecoderOps* decoder = CreateLibraryDecoderOps();
        ASSERT_TRUE(decoder->HasHandle());
        decoder->SetQuarterRate(1);
        for (const int onset : onsets) {
            for (int first = std::max(onset - 3, 0); first <= onset + 2; ++first) {
                const int end = std::min(first + 3, static_cast<int>(full.size()));
                PreDecoderMP3 p(&c, c.GetScanner(), decoder);
                ASSERT_TRUE(p.Decode(first, end, decoder));
                const std::vector<GraphSample> expected(full.begin() + first, full.begin() + end);
                EXPECT_TRUE(SamePeaks(expected, p.GetPeaks())) << fixture << " from frame " << first;
            }
        }
        FreeDecoderOps(decoder);

        // Files cut so that the quarters start at, before and after onsets.
        const int frames = c.GetScanner()->GetFrameCount();
        for (size_t k = 0; k < 3 && 4 * (onsets[k] + 1) < frames; ++k) {
            for (int delta = -1; delta <= 1; ++delta) {
                const int quarter = onsets[k] + delta;
                const std::string cut = dir.File("cut-" + std::to_string(quarter) + "-" + fixture);
                ASSERT_TRUE(WriteFirstFrames(fixture, 4 * quarter, cut)) << fixture;
                Mp3Controller q;
                ASSERT_TRUE(q.Open(Utf8ToWString(cut), true, nullptr)) << cut;
                EXPECT_TRUE(SamePeaks(FullDecodePeaks(cut), *q.GetPeaks())) << cut;
            }
        }
    }
}

// A fresh feed at any frame of any stream layout (CRC-protected VBR needs
// more than the bit reservoir) gives the entries of one full decode.
TEST(PreDecoderMP3, FreshFeedAtEveryFrameEqualsAFullDecode)
{
    for (const std::string& fixture : StreamLayoutFixtures({"music-vbr-v0.mp3", "tone-silence-tone.mp3"})) {
        const std::string path = FixturePath(fixture);
        const std::vector<GraphSample> full = FullDecodePeaks(path);
        Mp3Controller c;
        ASSERT_TRUE(c.Open(Utf8ToWString(path), false, nullptr)) << fixture;
        const int entries = c.GetScanner()->GetFrameCount() - 1;
        ASSERT_EQ(static_cast<int>(full.size()), entries) << fixture;
        DecoderOps* decoder = CreateLibraryDecoderOps();
        ASSERT_TRUE(decoder->HasHandle());
        decoder->SetQuarterRate(1);
        for (int first = 0; first < entries; ++first) {
            const int end = std::min(first + 2, entries);
            PreDecoderMP3 p(&c, c.GetScanner(), decoder);
            ASSERT_TRUE(p.Decode(first, end, decoder));
            const std::vector<GraphSample> expected(full.begin() + first, full.begin() + end);
            EXPECT_TRUE(SamePeaks(expected, p.GetPeaks())) << fixture << " from frame " << first;
        }
        FreeDecoderOps(decoder);
    }
}

TEST(PreDecoderMP3, ThreadsReadTheFileThatWasOpened)
{
    Mp3Controller reference;
    ASSERT_TRUE(reference.Open(WFixturePath(kLong), true, nullptr));
    ASSERT_FALSE(reference.GetPeaks()->empty());
    ScopedTempDir dir;
    const std::string path = dir.File("source.mp3");
    const std::string other = dir.File("other.mp3");
    ASSERT_TRUE(WriteFileBytes(path, ReadFileBytes(FixturePath(kLong))));
    ASSERT_TRUE(WriteFileBytes(other, ReadFileBytes(FixturePath("cbr-128-stereo.mp3"))));
    Mp3Controller c;
    ASSERT_TRUE(c.Open(Utf8ToWString(path), false, nullptr));
    // Another file takes the path before the pre-decoding starts.
    boost::filesystem::rename(other, path);
    ASSERT_TRUE(c.PreDecode(nullptr));
    EXPECT_TRUE(SamePeaks(*reference.GetPeaks(), *c.GetPeaks()));
}

TEST(PreDecoderMP3, OneFrameFileHasNoEntries)
{
    ScopedTempDir dir;
    const std::string path = dir.File("one.mp3");
    ASSERT_TRUE(WriteFirstFrames(kLong, 1, path));
    Mp3Controller c;
    ASSERT_TRUE(c.Open(Utf8ToWString(path), true, nullptr));
    EXPECT_EQ(c.GetScanner()->GetFrameCount(), 1);
    EXPECT_TRUE(c.GetPeaks()->empty());
}

TEST(PreDecoderMP3, RangeThatYieldsNothingKeepsOneFillerPerFrame)
{
    ScopedTempDir dir;
    const std::string path = dir.File("copy.mp3");
    ASSERT_TRUE(WriteFileBytes(path, ReadFileBytes(FixturePath(kLong))));
    Mp3Controller c;
    ASSERT_TRUE(c.Open(Utf8ToWString(path), false, nullptr));
    CMP3Info* scanner = c.GetScanner();

    // A decoder without a handle.
    DecoderOps noHandle;
    PreDecoderMP3 p(&c, scanner, &noHandle);
    EXPECT_FALSE(p.Decode(100, 350, &noHandle));
    ASSERT_EQ(p.GetPeakCount(), 250);
    for (const GraphSample& s : p.GetPeaks())
        EXPECT_TRUE(IsSilentFiller(s));

    // A file that cannot be read any more.
    c.Close();
    boost::filesystem::remove(path);
    DecoderOps* decoder = CreateLibraryDecoderOps();
    ASSERT_TRUE(decoder->HasHandle());
    PreDecoderMP3 q(&c, scanner, decoder);
    EXPECT_FALSE(q.Decode(0, 120, decoder));
    EXPECT_EQ(q.GetPeakCount(), 120);
    for (const GraphSample& s : q.GetPeaks())
        EXPECT_TRUE(IsSilentFiller(s));
    FreeDecoderOps(decoder);
}

TEST(PreDecoderMP3, RunsOnceAndStopsAtABatch)
{
    Mp3Controller c;
    ASSERT_TRUE(c.Open(WFixturePath(kLong), false, nullptr));
    const int frames = c.GetScanner()->GetFrameCount();
    DecoderOps* decoder = CreateLibraryDecoderOps();
    {
        PreDecoderMP3 p(&c, c.GetScanner(), decoder);
        p.SetRange(0, frames);
        EXPECT_TRUE(p.TimedJoin(0)); // no thread yet
        ASSERT_TRUE(p.Start());
        EXPECT_FALSE(p.Start());
        p.Stop();
        EXPECT_TRUE(p.TimedJoin(0));
        // Whatever ran stays, in whole batches.
        const int count = p.GetPeakCount();
        EXPECT_TRUE(count % PreDecoderMP3::kBatchFrames == 0 || count == frames - 1) << count;
        EXPECT_EQ(decoder->GetQuarterRate(), 1);
    }
    FreeDecoderOps(decoder);
}

TEST(PreDecoderMP3, MinMaxOverEntries)
{
    Mp3Controller c;
    PreDecoderMP3 p(&c, c.GetScanner(), nullptr);
    EXPECT_EQ(p.GetMinMax(0, 1), std::make_pair(-1, -1)); // empty: the initial answer
    p.AppendPeaks({MakePeak(100, 150), MakePeak(90, 140), MakePeak(120, 200), MakePeak(128, 128)});
    struct Case {
        int index, count, min, max;
    };
    const Case cases[] = {
        {0, 4, 90, 200},    {1, 1, 90, 140},  {2, 0, 120, 200}, // a count of 0 gives the entry itself
        {2, 100, 120, 200},                                     // cut at the table's end
        {3, 1, 128, 128},   {4, 1, 128, 128},                   // past the end: the previous answer
        {-1, 2, 128, 128},
    };
    for (const Case& k : cases)
        EXPECT_EQ(p.GetMinMax(k.index, k.count), std::make_pair(k.min, k.max)) << k.index << "+" << k.count;
}

} // namespace
