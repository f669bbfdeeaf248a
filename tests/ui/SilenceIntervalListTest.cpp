/*
 * Tests SilenceIntervalList, the editable list of silences as (start ms, length ms) pairs:
 * merging, adding and removing, dragging an edge, and hit-testing in screen terms. At kZoom = 10
 * ms per column and kHeight = 100, a silence at 1000 ms that is 500 ms long spans columns
 * 100..150. Edges are numbered two per interval in list order, start then end.
 */
#include "ui/SilenceIntervalList.h"

#include <gtest/gtest.h>

namespace {

using List = std::vector<SilenceInterval>;

struct MergeCase {
    const char* name;
    List in;
    List out;
};

TEST(SilenceIntervalList, MergeJoinsOverlapsAndTouchesButNotEqualStarts)
{
    const MergeCase cases[] = {
        {"overlapping", {{100, 200}, {250, 100}}, {{100, 250}}},
        {"touching", {{0, 100}, {100, 50}}, {{0, 150}}},
        {"one ms apart", {{0, 100}, {101, 50}}, {{0, 100}, {101, 50}}},
        {"same start", {{0, 100}, {0, 50}}, {{0, 100}, {0, 50}}},
        {"nested", {{0, 1000}, {200, 100}}, {{0, 1000}}},
        {"nested, inner first", {{200, 100}, {0, 1000}}, {{0, 1000}}},
        {"unsorted stays unsorted", {{500, 100}, {0, 100}}, {{500, 100}, {0, 100}}},
        {"chain through a later one", {{0, 100}, {250, 100}, {90, 200}}, {{0, 350}}},
        {"same start, then a joiner", {{0, 100}, {0, 50}, {80, 100}}, {{0, 50}, {0, 180}}},
    };
    // Joining needs the later start to be at or before the earlier end: 100 + 200 = 300 reaches
    // 250, giving 100..350. Order is kept rather than sorted. In the last case 0..100 joins
    // 80..180 into 0..180, which lands after the {0, 50} left apart.
    for (const MergeCase& c : cases) {
        SilenceIntervalList list;
        list.Set(c.in);
        list.Merge();
        EXPECT_EQ(list.Intervals(), c.out) << c.name;
    }
}

TEST(SilenceIntervalList, AddReplacesAnEqualIntervalAndRemoveTakesTheFirst)
{
    SilenceIntervalList list;
    list.Set({{100, 50}, {300, 20}, {100, 50}});
    // Add drops the first equal interval and appends the new one, so the two copies stay two, now
    // at the end.
    list.Add({100, 50});
    EXPECT_EQ(list.Intervals(), (List{{300, 20}, {100, 50}, {100, 50}}));
    EXPECT_TRUE(list.Remove({100, 50}));
    EXPECT_FALSE(list.Remove({100, 51}));
    EXPECT_EQ(list.Intervals(), (List{{300, 20}, {100, 50}}));
}

struct EdgeCase {
    int edge;
    int t;
    SilenceInterval out;
};

TEST(SilenceIntervalList, EdgeDraggedPastTheOtherLeavesAnEmptyIntervalThatReleaseErases)
{
    constexpr EdgeCase cases[] = {
        {1, 1500, {1000, 500}}, {1, 2600, {1000, 1600}}, {1, 1000, {1000, 0}},
        {1, 800, {1000, 0}},    {0, 1200, {1200, 800}},  {0, 500, {500, 1500}},
        {0, 2000, {2000, 0}},   {0, 2500, {2000, 0}},
    };
    // Edge 0 is the start and edge 1 the end of the single interval 1000..2000. A drag past the
    // other edge stops there with length 0: for example, the end dragged to 800 gives {1000, 0},
    // and RemoveEmpty then leaves the list empty.
    for (const EdgeCase& c : cases) {
        SilenceIntervalList list;
        list.Set({{1000, 1000}});
        EXPECT_TRUE(list.MoveEdge(c.edge, c.t));
        EXPECT_EQ(list.Intervals()[0], c.out) << c.edge << " to " << c.t;
        list.RemoveEmpty();
        list.Merge();
        EXPECT_EQ(list.Empty(), c.out.second == 0);
    }
    SilenceIntervalList list;
    list.Set({{1000, 1000}});
    EXPECT_FALSE(list.MoveEdge(2, 500));
    EXPECT_FALSE(list.MoveEdge(-1, 500));
    EXPECT_EQ(list.Intervals(), (List{{1000, 1000}}));
}

constexpr double kZoom = 10.0;
constexpr double kHeight = 100.0;

struct HitCase {
    double x;
    double y;
    int edge;
};

TEST(SilenceIntervalList, EdgeHitsTryStartBeforeEndAndEarlierIntervalsFirst)
{
    SilenceIntervalList list;
    // Columns 100..102 (narrow: its edge areas overlap), then 200..250 and
    // 248..300 (their inner edges overlap).
    list.Set({{1000, 20}, {2000, 500}, {2480, 520}});
    constexpr HitCase cases[] = {
        {97.9, 10, -1},  {98, 10, 0},    {101, 10, 0},   {102.9, 10, 0}, {103, 10, 1},
        {104.9, 10, 1},  {105, 10, -1},  {94, 95, 0},    {93.9, 95, -1}, {105.9, 95, 1},
        {108, 95, -1},   {94, 90.9, -1}, {249, 10, 3},   {248, 10, 3},   {247.9, 10, 4},
        {252.9, 10, 3},  {298, 10, 5},
    };
    // At y 10, the start at column 100 answers for 98..102.9 and the end at 102 for 103..104.9. At
    // y 95 the areas widen to 94 and 105.9, which miss at y 90.9. Around 248..252.9 both the end
    // of 200..250 and the start of 248..300 apply, and edge 3, the earlier interval's, wins.
    for (const HitCase& c : cases)
        EXPECT_EQ(list.EdgeAt(c.x, c.y, kZoom, kHeight), c.edge) << c.x << "," << c.y;
}

TEST(SilenceIntervalList, CloseButtonIsCentredUpToTwelveColumns)
{
    struct Case {
        int columns;
        int x; // relative to the first column
    };
    // e - a > 12 puts the button inside the right end (e - 13); otherwise
    // centred (a + (e - a) / 2 - 6). At 12 and 13 both give the first column.
    constexpr Case cases[] = {{0, -6}, {1, -6}, {11, -1}, {12, 0}, {13, 0}, {14, 1}, {40, 27}};
    for (const Case& c : cases) {
        const SilenceInterval i{5000, c.columns * 10};
        // For 40 columns the end is column 540, so x = 540 - 13 = 527; the rect starts at y 75 and
        // is 13 by 12.
        EXPECT_EQ(SilenceIntervalList::CloseRect(i, kZoom, kHeight),
                  (HitRect{500.0 + c.x, 75.0, 13.0, 12.0}))
            << c.columns;
    }
    SilenceIntervalList list;
    list.Set({{5000, 400}, {5100, 300}});
    // Both buttons cover x 527..; the first in the list is found.
    EXPECT_EQ(list.FindByCloseButton(528, 80, kZoom, kHeight), (SilenceInterval{5000, 400}));
    EXPECT_EQ(list.FindByCloseButton(528, 87, kZoom, kHeight), (SilenceInterval{-1, -1}));
    EXPECT_EQ(list.FindByCloseButton(526.9, 80, kZoom, kHeight), (SilenceInterval{-1, -1}));
}

TEST(SilenceIntervalList, SilenceColumnsAndNestingAreStrict)
{
    SilenceIntervalList list;
    list.Set({{1000, 500}});
    // Both ends of a silence are excluded: for 1000..1500, columns 100 and 150 are not silence,
    // and Inside rejects a range that shares either end.
    EXPECT_FALSE(list.IsSilence(100, kZoom));
    EXPECT_TRUE(list.IsSilence(101, kZoom));
    EXPECT_TRUE(list.IsSilence(149, kZoom));
    EXPECT_FALSE(list.IsSilence(150, kZoom));
    EXPECT_TRUE(list.Inside({1001, 498}));
    EXPECT_FALSE(list.Inside({1000, 100}));
    EXPECT_FALSE(list.Inside({1100, 400}));
    // The fill's width comes from the length alone: 1005 + 10 ms spans
    // columns 100..101 yet fills one column.
    EXPECT_EQ(SilenceIntervalList::FillRect({1005, 10}, kZoom, kHeight), (HitRect{100, 0, 1, 100}));
}

} // namespace
