/*
 * Checks PeakWindow, which keeps the last `window` samples pushed and reports a level: the
 * count-th highest maximum above 128 and the count-th lowest minimum below 128, each expected to
 * fall back to 128 when too few samples reach that side. Hand-traced table cases check that rule,
 * and a seeded random run compares it with a brute-force scan. One test covers eviction and
 * ignored negative settings, and the last checks PeakHeadroomDb.
 */
#include "engine/gain/PeakWindow.h"

#include <gtest/gtest.h>

#include <algorithm>
#include <cstdint>
#include <vector>

namespace {

GraphSample Peak(int min, int max)
{
    GraphSample s;
    s.m_nMin = static_cast<uint8_t>(min);
    s.m_nMax = static_cast<uint8_t>(max);
    return s;
}

// Fills a fresh window in order; with the defaults, ten entries exactly fill it, and a side needs
// five of them.
GraphSample LevelOf(const std::vector<GraphSample>& entries, int window = 10, int count = 5)
{
    PeakWindow w;
    w.SetWindow(window);
    w.SetCount(count);
    for (const GraphSample& s : entries)
        w.Push(s);
    return w.GetLevel();
}

// The level as a scan over every candidate value.
GraphSample ScannedLevel(const std::vector<GraphSample>& kept, int count)
{
    GraphSample level;
    // Walks down to the highest value that at least `count` kept maxima reach, which is the
    // count-th largest maximum. Values of 128 and below never qualify, so the field then keeps its
    // default. A count of 0 succeeds at once, giving 255 here and 0 below.
    for (int i = 255; i >= 129; --i) {
        int n = 0;
        for (const GraphSample& s : kept)
            n += s.m_nMax >= i;
        if (n >= count) {
            level.m_nMax = static_cast<uint8_t>(i);
            break;
        }
    }
    for (int k = 0; k <= 127; ++k) {
        int n = 0;
        for (const GraphSample& s : kept)
            n += s.m_nMin <= k;
        if (n >= count) {
            level.m_nMin = static_cast<uint8_t>(k);
            break;
        }
    }
    return level;
}

TEST(PeakWindow, LevelNeedsEnoughEntries)
{
    struct Case {
        const char* name;
        std::vector<GraphSample> entries;
        int min;
        int max;
    };
    const GraphSample quiet = Peak(120, 136);
    const GraphSample loud = Peak(20, 200);
    // Four 200s among six 140s: with count 5 the fifth highest maximum is 140, and no minimum lies
    // below 128, so the minimum falls back.
    std::vector<GraphSample> fourLoud(4, Peak(128, 200));
    fourLoud.insert(fourLoud.end(), 6, Peak(128, 140));
    std::vector<GraphSample> fiveLoud = {Peak(128, 140), Peak(128, 200), Peak(128, 140), Peak(128, 200),
                                         Peak(128, 200), Peak(128, 140), Peak(128, 200), Peak(128, 140),
                                         Peak(128, 200), Peak(128, 140)};
    std::vector<GraphSample> oneLoud(9, quiet);
    oneLoud.insert(oneLoud.begin() + 4, loud);
    std::vector<GraphSample> burst(5, quiet);
    burst.insert(burst.end(), 5, loud);
    const Case cases[] = {
        {"four 200s", fourLoud, 128, 140},
        {"five 200s", fiveLoud, 128, 200},
        {"one loud entry", oneLoud, 120, 136},
        {"five loud in a row", burst, 20, 200},
        {"silence", std::vector<GraphSample>(10, Peak(128, 128)), 128, 128},
        {"too few entries", std::vector<GraphSample>(4, loud), 128, 128},
        {"nothing", {}, 128, 128},
    };
    for (const Case& c : cases) {
        const GraphSample level = LevelOf(c.entries);
        EXPECT_EQ(level.m_nMin, c.min) << c.name;
        EXPECT_EQ(level.m_nMax, c.max) << c.name;
        EXPECT_EQ(level.m_nReserved16[0], 0);
        EXPECT_EQ(level.m_nReserved16[1], 0);
        EXPECT_EQ(level.m_nReserved8, 0);
    }
}

TEST(PeakWindow, FullWindowDropsExactlyTheOldest)
{
    PeakWindow w;
    w.SetWindow(3);
    w.SetCount(1);
    // With count 1 the level is the extreme of what is held, so the fourth push, which evicts only
    // the first sample, moves the level from 250/10 to the next sample's 150/100.
    w.Push(Peak(10, 250));
    w.Push(Peak(100, 150));
    w.Push(Peak(110, 140));
    EXPECT_EQ(w.GetLevel().m_nMax, 250);
    EXPECT_EQ(w.GetLevel().m_nMin, 10);
    w.Push(Peak(120, 130));
    EXPECT_EQ(w.GetSize(), 3);
    EXPECT_EQ(w.GetLevel().m_nMax, 150);
    EXPECT_EQ(w.GetLevel().m_nMin, 100);

    w.SetWindow(-1);
    w.SetCount(-4);
    EXPECT_EQ(w.GetWindow(), 3);
    EXPECT_EQ(w.GetCount(), 1);

    // A zero window still holds the newest sample: the size is one and the level follows the last
    // push.
    PeakWindow none;
    none.SetWindow(0);
    none.SetCount(1);
    none.Push(Peak(10, 250));
    none.Push(Peak(100, 150));
    EXPECT_EQ(none.GetSize(), 1);
    EXPECT_EQ(none.GetLevel().m_nMax, 150);
}

TEST(PeakWindow, LevelEqualsAScanOverEveryValue)
{
    uint32_t state = 12345;
    // Fixed-seed linear congruential generator, so every run repeats the same rounds; the low 8
    // bits are dropped before the modulo.
    auto next = [&state](int range) {
        state = state * 1103515245u + 12345u;
        return static_cast<int>((state >> 8) % static_cast<uint32_t>(range));
    };
    for (int round = 0; round < 2000; ++round) {
        const int window = 1 + next(12);
        // Count runs from 0 to window + 1, so a zero count and one larger than the window both
        // occur.
        const int count = next(window + 2);
        PeakWindow w;
        w.SetWindow(window);
        w.SetCount(count);
        std::vector<GraphSample> kept;
        const int pushes = next(20);
        for (int i = 0; i < pushes; ++i) {
            // Mostly near the centre, so that both fall-backs occur.
            const int spread = next(4) == 0 ? 128 : 8;
            // With spread 8, minima lie in 120-128 and maxima in 127-135, and a minimum of 128 or
            // a maximum of 127 never counts in the scan.
            const GraphSample s = Peak(128 - next(spread + 1), std::min(255, 127 + next(spread + 1)));
            w.Push(s);
            kept.push_back(s);
            if (static_cast<int>(kept.size()) > window)
                kept.erase(kept.begin());
        }
        const GraphSample expected = ScannedLevel(kept, count);
        const GraphSample level = w.GetLevel();
        ASSERT_EQ(level.m_nMax, expected.m_nMax) << "round " << round;
        ASSERT_EQ(level.m_nMin, expected.m_nMin) << "round " << round;
    }
}

TEST(PeakWindow, HeadroomToFullScale)
{
    // Touching 0 or 255 leaves no headroom. (64,191) gives 6.0206 dB, a factor of two, and
    // (100,191) gives the same because the larger peak decides.
    EXPECT_NEAR(PeakHeadroomDb(128, 128), 42.144, 0.0005);
    EXPECT_NEAR(PeakHeadroomDb(64, 191), 6.0206, 0.0005);
    EXPECT_NEAR(PeakHeadroomDb(100, 191), 6.0206, 0.0005); // the larger peak counts
    EXPECT_DOUBLE_EQ(PeakHeadroomDb(0, 200), 0.0);
    EXPECT_DOUBLE_EQ(PeakHeadroomDb(60, 255), 0.0);
}

} // namespace
