/*
 * Tests SilenceIntervals, which keeps a list of silence intervals as (start, length) pairs in
 * milliseconds and maps them to a view of kZoom milliseconds per column and kHeight points high.
 * Some functions edit the list in place, merging, adding, removing and dragging edges, where an
 * edge drag may leave an empty interval for RemoveEmpty and Merge to clear on release. The others
 * read it: hit tests for edges and close buttons, and whether a column or range lies in a silence.
 */
#include "ui/rules/SilenceIntervals.h"

#include <gtest/gtest.h>

namespace {

using List = SilenceIntervals::List;
namespace S = SilenceIntervals;

struct MergeCase {
    const char* name;
    List in;
    List out;
};

TEST(SilenceIntervals, MergeJoinsOverlapsAndTouchesButNotEqualStarts)
{
    // Intervals that overlap or touch are joined, even through later entries, but equal starts
    // stay apart and list order is kept: {0, 100} and {100, 50} become {0, 150}, while {0, 100}
    // and {101, 50} stay two. The joined interval takes the later place, so {0, 100}, {0, 50},
    // {80, 100} ends as {0, 50}, {0, 180}.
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
    for (const MergeCase& c : cases) {
        List list = c.in;
        S::Merge(list);
        EXPECT_EQ(list, c.out) << c.name;
    }
}

TEST(SilenceIntervals, AddReplacesAnEqualIntervalAndRemoveTakesTheFirst)
{
    List list{{100, 50}, {300, 20}, {100, 50}};
    // Add takes out the first equal interval and appends the new one, so the earlier {100, 50}
    // moves behind {300, 20} and the duplicate stays.
    S::Add(list, {100, 50});
    EXPECT_EQ(list, (List{{300, 20}, {100, 50}, {100, 50}}));
    // Remove takes only the first equal interval and reports whether there was one; {100, 51}
    // matches nothing.
    EXPECT_TRUE(S::Remove(list, {100, 50}));
    EXPECT_FALSE(S::Remove(list, {100, 51}));
    EXPECT_EQ(list, (List{{300, 20}, {100, 50}}));
}

struct EdgeCase {
    int edge;
    int t;
    SilenceInterval out;
};

TEST(SilenceIntervals, EdgeDraggedPastTheOtherLeavesAnEmptyIntervalThatReleaseErases)
{
    // Edge 0 is the start and edge 1 the end. A dragged edge moves while the other stays, and past
    // it the length stops at 0 at the fixed edge: the end dragged to 800 gives {1000, 0}, the
    // start dragged to 2500 gives {2000, 0}.
    constexpr EdgeCase cases[] = {
        {1, 1500, {1000, 500}}, {1, 2600, {1000, 1600}}, {1, 1000, {1000, 0}}, {1, 800, {1000, 0}},
        {0, 1200, {1200, 800}}, {0, 500, {500, 1500}},   {0, 2000, {2000, 0}}, {0, 2500, {2000, 0}},
    };
    for (const EdgeCase& c : cases) {
        List list{{1000, 1000}};
        EXPECT_EQ(S::EdgePosition(list, c.edge), c.edge ? 2000 : 1000);
        EXPECT_TRUE(S::MoveEdge(list, c.edge, c.t));
        EXPECT_EQ(list[0], c.out) << c.edge << " to " << c.t;
        S::RemoveEmpty(list);
        S::Merge(list);
        // The list ends empty exactly when the drag left a length of 0.
        EXPECT_EQ(list.empty(), c.out.second == 0);
    }
    List list{{1000, 1000}};
    // Edge numbers other than 0 and 1 are refused and leave the list as it was.
    EXPECT_FALSE(S::MoveEdge(list, 2, 500));
    EXPECT_FALSE(S::MoveEdge(list, -1, 500));
    EXPECT_EQ(list, (List{{1000, 1000}}));
}

// 10 ms per column, so an interval at 1000 ms starts at column 100.
constexpr double kZoom = 10.0;
constexpr double kHeight = 100.0;

struct HitCase {
    double x;
    double y;
    int edge;
};

TEST(SilenceIntervals, EdgeHitsTryStartBeforeEndAndEarlierIntervalsFirst)
{
    // Columns 100..102 (narrow: its edge areas overlap), then 200..250 and
    // 248..300 (their inner edges overlap).
    const List list{{1000, 20}, {2000, 500}, {2480, 520}};
    // Edges are numbered two per interval, 2 × index for the start and 2 × index + 1 for the end.
    // At y 10 an edge at column c catches x from c - 2 to just under c + 3, so 98 finds the start
    // at 100 and 103 the end at 102; at y 95 the area reaches c - 6 on the left and past c + 3.9
    // on the right, but not at y 90.9. At 248 and 249 the first interval's end, edge 3, wins over
    // edge 4.
    constexpr HitCase cases[] = {
        {97.9, 10, -1}, {98, 10, 0},  {101, 10, 0},   {102.9, 10, 0}, {103, 10, 1},  {104.9, 10, 1},
        {105, 10, -1},  {94, 95, 0},  {93.9, 95, -1}, {105.9, 95, 1}, {108, 95, -1}, {94, 90.9, -1},
        {249, 10, 3},   {248, 10, 3}, {247.9, 10, 4}, {252.9, 10, 3}, {298, 10, 5},
    };
    for (const HitCase& c : cases)
        EXPECT_EQ(S::EdgeAt(list, {c.x, c.y}, kZoom, kHeight), c.edge) << c.x << "," << c.y;
}

TEST(SilenceIntervals, CloseButtonIsCentredUpToTwelveColumns)
{
    struct Case {
        int columns;
        int x; // relative to the first column
    };
    // e - a > 12 puts the button inside the right end (e - 13); otherwise
    // centred (a + (e - a) / 2 - 6). At 12 and 13 both give the first column.
    constexpr Case cases[] = {{0, -6}, {1, -6}, {11, -1}, {12, 0}, {13, 0}, {14, 1}, {40, 27}};
    for (const Case& c : cases) {
        // columns × 10 ms, so the interval spans exactly that many columns from column 500.
        const SilenceInterval i{5000, c.columns * 10};
        EXPECT_EQ(S::CloseRect(i, kZoom, kHeight), QRectF(500.0 + c.x, 75.0, 13.0, 12.0)) << c.columns;
    }
    const List list{{5000, 400}, {5100, 300}};
    // Both buttons cover x 527..; the first in the list is found.
    EXPECT_EQ(S::FindByCloseButton(list, {528, 80}, kZoom, kHeight), (SilenceInterval{5000, 400}));
    // y 87 and x 526.9 miss both buttons, which start at x 527, so {-1, -1} comes back.
    EXPECT_EQ(S::FindByCloseButton(list, {528, 87}, kZoom, kHeight), (SilenceInterval{-1, -1}));
    EXPECT_EQ(S::FindByCloseButton(list, {526.9, 80}, kZoom, kHeight), (SilenceInterval{-1, -1}));
}

TEST(SilenceIntervals, SilenceColumnsAndNestingAreStrict)
{
    const List list{{1000, 500}};
    // The interval spans columns 100..150, and only columns strictly between count: 100 and 150 do
    // not.
    EXPECT_FALSE(S::IsSilence(list, 100, kZoom));
    EXPECT_TRUE(S::IsSilence(list, 101, kZoom));
    EXPECT_TRUE(S::IsSilence(list, 149, kZoom));
    EXPECT_FALSE(S::IsSilence(list, 150, kZoom));
    // A range must fit strictly: sharing the start 1000 or the end 1500 is not inside.
    EXPECT_TRUE(S::Inside(list, {1001, 498}));
    EXPECT_FALSE(S::Inside(list, {1000, 100}));
    EXPECT_FALSE(S::Inside(list, {1100, 400}));
    // The fill's width comes from the length alone: 1005 + 10 ms spans
    // columns 100..101 yet fills one column.
    EXPECT_EQ(S::FillRect({1005, 10}, kZoom, kHeight), QRectF(100, 0, 1, 100));
}

} // namespace
