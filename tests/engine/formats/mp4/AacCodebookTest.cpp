/*
 * Checks the AAC Huffman codebook tables and the band offset tables used to walk AAC bit streams.
 * For each book it pins the size and longest codeword, then proves the code is complete and
 * prefix-free. It checks that the run readers (SkipSpectralRun, ScaleFactorRun, SkipScaleFactors)
 * stop at the same bit and give the same result as repeated single reads over random bytes. It
 * checks that band offset tables rise from 0 to the frame length in steps of four lines. Where the
 * probe program was built, it compares the committed book data against the decoder library's own.
 */
#include "engine/formats/mp4/AacBandTables.h"
#include "engine/formats/mp4/AacBitReader.h"
#include "engine/formats/mp4/AacHuffman.h"

#include "tests/support/Mp4TestFiles.h"

#include <gtest/gtest.h>

#include <algorithm>
#include <cstdint>
#include <random>
#include <string>
#include <vector>

namespace {

// Book 0 has 121 entries and books 1 to 11 the rest. Each book's longest length is pinned exactly,
// and no entry may have a zero length.
TEST(AacCodebooks, SizesAndLongestCodewords)
{
    const int sizes[12] = {121, 81, 81, 81, 81, 81, 81, 64, 64, 169, 169, 289};
    const int longest[12] = {19, 11, 9, 16, 12, 13, 11, 12, 10, 15, 12, 12};
    for (int book = 0; book < 12; ++book) {
        SCOPED_TRACE(book);
        EXPECT_EQ(AacHuffman::Size(book), sizes[book]);
        EXPECT_EQ(AacHuffman::MaxLength(book), longest[book]);
        // 99 is above every longest length in the table, so the first entry always lowers it.
        int shortest = 99;
        for (int i = 0; i < sizes[book]; ++i)
            shortest = std::min(shortest, AacHuffman::Length(book, i));
        EXPECT_GE(shortest, 1);
    }
}

// A Kraft sum of exactly 1 means the code leaves no bit pattern unused. Once the left-aligned
// codes are sorted, a word that is a prefix of another sorts right before its extensions. Checking
// neighbouring pairs is therefore enough to find any prefix.
TEST(AacCodebooks, EveryBookIsACompletePrefixCode)
{
    for (int book = 0; book < 12; ++book) {
        SCOPED_TRACE(book);
        // Kraft sum exactly 1, in units of 2^-20.
        uint64_t kraft = 0;
        std::vector<std::pair<uint32_t, int>> words;
        for (int i = 0; i < AacHuffman::Size(book); ++i) {
            const int length = AacHuffman::Length(book, i);
            // A length above 20 would make the shifts below negative.
            ASSERT_LE(length, 20);
            // A code with bits above its length would not be the codeword its length says.
            ASSERT_LT(AacHuffman::Code(book, i), 1u << length);
            // Each word adds 2^(20 - length). A 1-bit word adds 2^19, half the required total.
            kraft += uint64_t(1) << (20 - length);
            // Left-aligned, so that a prefix sorts right before its extensions.
            words.emplace_back(AacHuffman::Code(book, i) << (20 - length), length);
        }
        EXPECT_EQ(kraft, uint64_t(1) << 20);
        std::sort(words.begin(), words.end());
        for (size_t i = 1; i < words.size(); ++i) {
            const auto& [a, la] = words[i - 1];
            const auto& [b, lb] = words[i];
            // No word is a prefix of the next one.
            EXPECT_NE(a >> (20 - la), b >> (20 - la)) << "index pair " << i;
            (void)lb;
        }
    }
}

// The entry at index 60 stands for a scale factor difference of zero, because the runs below
// subtract 60 from each decoded index. It gets the only 1-bit code, and its neighbours get 3 and 4
// bits.
TEST(AacCodebooks, ScaleFactorBookAroundZero)
{
    EXPECT_EQ(AacHuffman::Length(0, 60), 1);
    EXPECT_EQ(AacHuffman::Code(0, 60), 0u);
    EXPECT_EQ(AacHuffman::Length(0, 59), 3);
    EXPECT_EQ(AacHuffman::Code(0, 59), 0b100u);
    EXPECT_EQ(AacHuffman::Length(0, 61), 4);
    EXPECT_EQ(AacHuffman::Code(0, 61), 0b1010u);
}

// Random bits hold codewords as often as the books expect them, short ones
// most; 48 bytes let the longer runs read past the end, where bits are 0.
std::vector<uint8_t> RandomBytes(std::mt19937& random)
{
    // 48 bytes are 384 bits, more than most runs of up to 60 short codewords use.
    std::vector<uint8_t> bytes(48);
    for (uint8_t& b : bytes)
        b = uint8_t(random());
    return bytes;
}

// A run must stop at the same bit and report the same outcome as count single reads. The single
// loop stops at its first failure, so the run must stop there too.
TEST(AacCodebooks, RunsReadWhatTheirCodewordsOneByOneRead)
{
    // A fixed seed makes every round repeatable, so a failing round number can be rerun.
    std::mt19937 random(7);
    // Book 0 is left out: it is the scale factor book, read by the tests below.
    for (int book = 1; book < 12; ++book) {
        SCOPED_TRACE(book);
        for (int round = 0; round < 400; ++round) {
            const std::vector<uint8_t> bytes = RandomBytes(random);
            const int count = 1 + round % 60;
            AacBitReader single(bytes.data(), bytes.size());
            bool ok = true;
            for (int i = 0; i < count && ok; ++i)
                ok = AacHuffman::SkipSpectral(book, &single);
            AacBitReader run(bytes.data(), bytes.size());
            ASSERT_EQ(AacHuffman::SkipSpectralRun(book, count, &run), ok) << "round " << round;
            ASSERT_EQ(run.GetPosition(), single.GetPosition()) << "round " << round;
        }
    }
}

// ScaleFactorRun adds index - 60 per codeword to the running value and fails as soon as it leaves
// 0..255. For example, a start of 252 and a first index of 64 give 256, so the run fails after one
// codeword with value 256.
TEST(AacCodebooks, ScaleFactorRunsStopWhereTheValueFirstLeavesTheRange)
{
    std::mt19937 random(11);
    for (const int start : {0, 3, 128, 252, 255}) {
        SCOPED_TRACE(start);
        for (int round = 0; round < 400; ++round) {
            const std::vector<uint8_t> bytes = RandomBytes(random);
            const int count = 1 + round % 50;
            AacBitReader single(bytes.data(), bytes.size());
            int expected = start;
            bool ok = true;
            for (int i = 0; i < count && ok; ++i) {
                expected += AacHuffman::ScaleFactor(&single) - 60;
                // The value that left the range stays in expected, so the run must also leave it
                // in value.
                ok = expected >= 0 && expected <= 255;
            }
            AacBitReader run(bytes.data(), bytes.size());
            int value = start;
            ASSERT_EQ(AacHuffman::ScaleFactorRun(count, &value, &run), ok) << "round " << round;
            ASSERT_EQ(value, expected) << "round " << round;
            ASSERT_EQ(run.GetPosition(), single.GetPosition()) << "round " << round;

            // SkipScaleFactors has no range check, so it must read all count codewords wherever
            // the value goes.
            AacBitReader skip(bytes.data(), bytes.size());
            AacBitReader each(bytes.data(), bytes.size());
            AacHuffman::SkipScaleFactors(count, &skip);
            for (int i = 0; i < count; ++i)
                AacHuffman::ScaleFactor(&each);
            ASSERT_EQ(skip.GetPosition(), each.GetPosition()) << "round " << round;
        }
    }
}

// For each of the 12 sampling indices, each table must have bands + 1 entries, start at 0, end at
// the frame or window length, rise strictly and stay a multiple of 4. A count of 0 means no table
// for that index, as for the low-delay lengths at most indices.
TEST(AacBandTables, OffsetsRiseFromZeroToTheFrameLength)
{
    const int long1024[12] = {41, 41, 47, 49, 49, 51, 47, 47, 43, 43, 43, 40};
    const int long960[12] = {40, 40, 45, 49, 49, 49, 46, 46, 42, 42, 42, 40};
    const int short128[12] = {12, 12, 12, 14, 14, 14, 15, 15, 15, 15, 15, 15};
    const int ld512[12] = {0, 0, 0, 36, 36, 37, 31, 31, 0, 0, 0, 0};
    const int ld480[12] = {0, 0, 0, 35, 35, 37, 30, 30, 0, 0, 0, 0};
    auto check = [](const std::vector<uint16_t>& offsets, int bands, int end) {
        if (bands == 0) {
            EXPECT_TRUE(offsets.empty());
            return;
        }
        ASSERT_EQ(offsets.size(), size_t(bands + 1));
        EXPECT_EQ(offsets.front(), 0);
        EXPECT_EQ(offsets.back(), end);
        for (size_t i = 1; i < offsets.size(); ++i) {
            EXPECT_GT(offsets[i], offsets[i - 1]) << i;
            EXPECT_EQ(offsets[i] % 4, 0) << i;
        }
    };
    for (int sf = 0; sf < 12; ++sf) {
        SCOPED_TRACE(sf);
        check(AacBandTables::LongOffsets(sf, 1024), long1024[sf], 1024);
        check(AacBandTables::LongOffsets(sf, 960), long960[sf], 960);
        // A short window of a 1024-line frame has 128 lines, and one of a 960-line frame has 120.
        check(AacBandTables::ShortOffsets(sf, 1024), short128[sf], 128);
        check(AacBandTables::ShortOffsets(sf, 960), short128[sf], 120);
        check(AacBandTables::LongOffsets(sf, 512), ld512[sf], 512);
        check(AacBandTables::LongOffsets(sf, 480), ld480[sf], 480);
    }
    // MaxPredictionBand is pinned per sampling index; it is below each index's 1024-line band
    // count.
    const int pred[12] = {33, 33, 38, 40, 40, 40, 41, 41, 37, 37, 37, 34};
    for (int sf = 0; sf < 12; ++sf)
        EXPECT_EQ(AacBandTables::MaxPredictionBand(sf), pred[sf]);
}

// The committed books against the decoder library's own, recovered by the
// probe program from its static archive.
TEST(AacCodebooks, MatchTheDecoderLibrary)
{
#ifdef PARVELLO_CODEBOOK_PROBE
    std::string output;
    // The paths are wrapped in single quotes for the shell, and 2>&1 brings the probe's errors
    // into output so a failure shows them.
    EXPECT_TRUE(CaptureCommand(std::string("'") + PARVELLO_CODEBOOK_PROBE + "' --check '" + PARVELLO_ROOT_DIR
                                   + "/engine/formats/mp4/AacCodebookData.h' 2>&1",
                               &output))
        << output;
#else
    GTEST_SKIP() << "no static decoder library: the probe was not built";
#endif
}

} // namespace
