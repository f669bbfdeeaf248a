#include "engine/formats/mp3/BucketMinMax.h"
#include "tests/engine/formats/mp3/DecodeTestSupport.h"

#include <gtest/gtest.h>

#include <algorithm>
#include <cstdint>
#include <vector>

namespace {

struct BucketCase {
    const char* name;
    std::vector<uint8_t> data;
    int points;
    std::vector<GraphSample> expected;
};

TEST(BucketMinMax, SplitsSamplesIntoPointBuckets)
{
    const BucketCase cases[] = {
        // b = 7 / 3: the edges fall at j >= 2.33 and j >= 4.67, so the buckets
        // take 3, 2 and 2 samples.
        {"fractional width",
         {128, 200, 60, 130, 90, 255, 0},
         3,
         {MakePeak(60, 200), MakePeak(90, 130), MakePeak(0, 255)}},
        // b = 10 / 4 = 2.5: buckets of 3, 2, 3 and 2 samples.
        {"half width",
         {1, 2, 3, 4, 5, 6, 7, 8, 9, 10},
         4,
         {MakePeak(1, 3), MakePeak(4, 5), MakePeak(6, 8), MakePeak(9, 10)}},
        {"one sample a point", {10, 20, 30}, 3, {MakePeak(10, 10), MakePeak(20, 20), MakePeak(30, 30)}},
        {"fewer samples than points", {50, 70}, 5, {MakePeak(50, 50), MakePeak(70, 70)}},
        {"one point", {128, 127, 129, 128}, 1, {MakePeak(127, 129)}},
        // Unsigned compare: 0x80 and above are not negative.
        {"unsigned", {0x7F, 0x80, 0xFF, 0x00}, 2, {MakePeak(0x7F, 0x80), MakePeak(0x00, 0xFF)}},
    };
    for (const BucketCase& c : cases) {
        std::vector<GraphSample> out = {MakePeak(1, 2)};
        EXPECT_TRUE(BucketMinMax(c.data.data(), static_cast<int>(c.data.size()), &out, c.points)) << c.name;
        EXPECT_TRUE(SamePeaks(c.expected, out)) << c.name;
    }
}

TEST(BucketMinMax, ExactWidthGivesOneBucketPerFrame)
{
    // 288 quarter-rate bytes a frame: bucket k holds exactly frame k's bytes.
    constexpr int kFrames = 7;
    constexpr int kPerFrame = 288;
    std::vector<uint8_t> data(kFrames * kPerFrame, 128);
    for (int k = 0; k < kFrames; ++k) {
        data[k * kPerFrame] = static_cast<uint8_t>(100 - k);                 // first byte of the frame
        data[k * kPerFrame + kPerFrame - 1] = static_cast<uint8_t>(150 + k); // last byte
    }
    std::vector<GraphSample> out;
    ASSERT_TRUE(BucketMinMax(data.data(), static_cast<int>(data.size()), &out, kFrames));
    ASSERT_EQ(out.size(), size_t(kFrames));
    for (int k = 0; k < kFrames; ++k) {
        EXPECT_EQ(out[k].m_nMin, 100 - k) << k;
        EXPECT_EQ(out[k].m_nMax, 150 + k) << k;
    }
}

// The rule sample by sample: sample j opens a new bucket when
// j >= edge * (len / points), and the edge then moves on by one.
std::vector<GraphSample> BucketBySample(const std::vector<uint8_t>& data, int points)
{
    const int len = static_cast<int>(data.size());
    const double width = static_cast<double>(len) / points;
    std::vector<GraphSample> out;
    uint8_t min = data[0];
    uint8_t max = data[0];
    int edge = 1;
    for (int j = 0; j < len; ++j) {
        if (j >= edge * width) {
            out.push_back(MakePeak(min, max));
            ++edge;
            min = data[j];
            max = data[j];
        }
        min = std::min(min, data[j]);
        max = std::max(max, data[j]);
    }
    if (static_cast<int>(out.size()) < points)
        out.push_back(MakePeak(min, max));
    return out;
}

TEST(BucketMinMax, EdgesFallWhereTheSampleRulePutsThem)
{
    uint32_t seed = 12345;
    auto next = [&seed] {
        seed = seed * 1103515245u + 12345u;
        return static_cast<uint8_t>(seed >> 16);
    };
    struct Size {
        int len;
        int points;
    };
    std::vector<Size> sizes;
    for (int len = 1; len <= 97; len += 3)
        for (int points = 1; points <= 45; points += 2)
            sizes.push_back({len, points});
    // Batches of quarter-rate frames (288 and 144 bytes), a sample short,
    // and widths just off a whole number.
    for (const Size s :
         {Size{28800, 100}, Size{28799, 100}, Size{14400, 100}, Size{1000003, 997}, Size{300, 299}, Size{299, 300}})
        sizes.push_back(s);
    for (const Size& s : sizes) {
        std::vector<uint8_t> data(static_cast<size_t>(s.len));
        for (uint8_t& v : data)
            v = next();
        std::vector<GraphSample> out;
        ASSERT_TRUE(BucketMinMax(data.data(), s.len, &out, s.points));
        EXPECT_TRUE(SamePeaks(BucketBySample(data, s.points), out)) << s.len << " into " << s.points;
    }
}

TEST(BucketMinMax, NothingToBucketLeavesOutputAlone)
{
    const uint8_t data[] = {1, 2, 3};
    std::vector<GraphSample> out = {MakePeak(1, 2)};
    EXPECT_FALSE(BucketMinMax(data, 0, &out, 4));
    EXPECT_FALSE(BucketMinMax(data, 3, &out, 0));
    EXPECT_TRUE(SamePeaks({MakePeak(1, 2)}, out));
}

} // namespace
