// MPEG-4 files whose tables claim far more than they hold: the open's memory
// follows the entries the file really holds, the rewrite stays linear and a
// refused gain leaves the file as it was.
#include "engine/StringConv.h"
#include "engine/adapters/mp4/Mp4File.h"
#include "engine/adapters/mp4/Mp4Optimizer.h"
#include "engine/gain/AACGain.h"
#include "engine/gain/Multiplicator.h"
#include "tests/support/Mp4TestFiles.h"
#include "tests/support/TestSupport.h"

#include <gtest/gtest.h>

#include <boost/filesystem.hpp>

#include <algorithm>
#include <cstdio>
#include <cstring>
#include <string>
#include <vector>

namespace {

constexpr uint32_t kMi = 1u << 20;

uint64_t SizeOf(const std::string& path)
{
    return boost::filesystem::file_size(path);
}

// A checksum of the whole file, read in large blocks.
uint64_t Checksum(const std::string& path)
{
    std::FILE* in = std::fopen(path.c_str(), "rb");
    if (!in)
        return 0;
    std::vector<unsigned char> block(1 << 20);
    uint64_t hash = 1469598103934665603ull;
    size_t n;
    while ((n = std::fread(block.data(), 1, block.size(), in)) > 0)
        for (size_t i = 0; i < n; i += 8) {
            uint64_t word = 0;
            std::memcpy(&word, block.data() + i, std::min<size_t>(8, n - i));
            hash = (hash ^ word) * 1099511628211ull;
        }
    std::fclose(in);
    return hash;
}

// 64 Mi samples of one byte in one chunk over 64 MiB of zeros (a hole).
TEST(Mp4Hostile, FixedSizeTableOpensAsOneEntryAChunk)
{
    ScopedTempDir dir;
    const FixedSizeMp4 layout = BuildFixedSizeMp4(1, 64 * kMi, 64 * kMi, 0);
    ASSERT_TRUE(WriteSparseMp4(dir.File("a.m4a"), layout));
    Mp4File file;
    ASSERT_TRUE(file.Open(dir.WFile("a.m4a"))) << file.GetError();
    ASSERT_FALSE(file.GetTracks().empty());
    const Mp4SampleTable& samples = file.GetTracks()[0].m_Samples;
    ASSERT_EQ(samples.size(), size_t(64) * kMi);
    EXPECT_EQ(samples.GetEntryCount(), 1u);
    const Mp4Sample last = samples[samples.size() - 1];
    EXPECT_EQ(last.m_nOffset, layout.m_Head.size() + 64 * kMi - 1);
    EXPECT_EQ(last.m_nSize, 1u);
    std::vector<uint8_t> bytes;
    ASSERT_TRUE(file.ReadSample(0, samples.size() - 1, &bytes));
    EXPECT_EQ(bytes, std::vector<uint8_t>(1, 0));
}

TEST(Mp4Hostile, FixedSizeChunksMapEverySample)
{
    ScopedTempDir dir;
    // 10 chunks of 7 samples and one of 3, 5 bytes each.
    const FixedSizeMp4 layout = BuildFixedSizeMp4(5, 73, 7, 3);
    ASSERT_TRUE(WriteSparseMp4(dir.File("a.m4a"), layout));
    Mp4File file;
    ASSERT_TRUE(file.Open(dir.WFile("a.m4a"))) << file.GetError();
    ASSERT_FALSE(file.GetTracks().empty());
    const Mp4SampleTable& samples = file.GetTracks()[0].m_Samples;
    ASSERT_EQ(samples.size(), 73u);
    // The chunks follow each other: one run.
    EXPECT_EQ(samples.GetEntryCount(), 1u);
    for (size_t i = 0; i < samples.size(); ++i) {
        EXPECT_EQ(samples[i].m_nOffset, layout.m_Head.size() + 5 * i);
        EXPECT_EQ(samples[i].m_nSize, 5u);
    }
}

// Zero-size samples cost the file four bytes each but the table sixteen:
// past kMaxTableBytesPerMdatByte a byte of mdat the open refuses.
TEST(Mp4Hostile, TableLargerThanItsAudioIsRefused)
{
    ScopedTempDir dir;
    struct Case {
        uint32_t samples;
        uint32_t size;
        bool opens;
    };
    const Case cases[] = {
        {6000, 0, false},
        {6000, 1, true},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.samples);
        SyntheticMp4 layout;
        layout.m_SampleSizes.assign(c.samples, c.size);
        layout.m_Stsc = {{1, c.samples}};
        ASSERT_TRUE(WriteFileBytes(dir.File("a.m4a"), BuildMp4(layout)));
        Mp4File file;
        EXPECT_EQ(file.Open(dir.WFile("a.m4a")), c.opens) << file.GetError();
        if (!c.opens) {
            EXPECT_EQ(file.GetError(), "sample tables too large for the audio");
        }
    }
}

// 250 000 one-sample chunks and 250 000 empty boxes between mdat and moov.
TEST(Mp4Hostile, RewriteOfManyChunksAndBoxesKeepsTheSamples)
{
    ScopedTempDir dir;
    constexpr uint32_t kCount = 250000;
    const FixedSizeMp4 layout = BuildFixedSizeMp4(1, kCount, 1, kCount);
    ASSERT_TRUE(WriteSparseMp4(dir.File("a.m4a"), layout));
    Mp4File file;
    ASSERT_TRUE(file.Open(dir.WFile("a.m4a"))) << file.GetError();
    ASSERT_EQ(file.GetTopBoxes().size(), kCount + 3u);
    ASSERT_TRUE(Mp4Optimizer::RewriteMoovFirst(file, dir.WFile("b.m4a")));
    Mp4File rewritten;
    ASSERT_TRUE(rewritten.Open(dir.WFile("b.m4a"))) << rewritten.GetError();
    EXPECT_EQ(SizeOf(dir.File("b.m4a")), SizeOf(dir.File("a.m4a")));
    ASSERT_GE(rewritten.GetTopBoxes().size(), 2u);
    EXPECT_EQ(rewritten.GetTopBoxes()[1].m_nType, Fourcc("moov"));
    ASSERT_FALSE(file.GetTracks().empty());
    ASSERT_FALSE(rewritten.GetTracks().empty());
    const Mp4SampleTable& before = file.GetTracks()[0].m_Samples;
    const Mp4SampleTable& after = rewritten.GetTracks()[0].m_Samples;
    ASSERT_EQ(after.size(), before.size());
    // moov moved ahead of mdat by its own size.
    ASSERT_LT(file.GetMoovIndex(), file.GetTopBoxes().size());
    const uint64_t shift = file.GetTopBoxes()[file.GetMoovIndex()].m_nSize;
    for (size_t i = 0; i < after.size(); i += 997)
        EXPECT_EQ(after[i].m_nOffset, before[i].m_nOffset + shift);
}

// The gain walks the first unit, refuses, and the file stays byte-identical.
TEST(Mp4Hostile, RefusedGainOnAHugeTableLeavesTheFile)
{
    ScopedTempDir dir;
    const FixedSizeMp4 layout = BuildFixedSizeMp4(1, 64 * kMi, 64 * kMi, 0);
    const std::string path = dir.File("a.m4a");
    ASSERT_TRUE(WriteSparseMp4(path, layout));
    const uint64_t before = Checksum(path);
    Multiplicator envelope;
    envelope.SetLength(1000);
    envelope.AddFragment(0, 1000, -6.0, -6.0);
    AACGain gain;
    EXPECT_FALSE(gain.ApplyEnvelope(Utf8ToWString(path), &envelope, nullptr).empty());
    EXPECT_EQ(SizeOf(path), layout.m_Head.size() + layout.m_nPayload + layout.m_Tail.size());
    EXPECT_EQ(Checksum(path), before);
}

} // namespace
