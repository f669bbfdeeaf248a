/*
 * Checks CutLineList's hit testing of a line's area and close button at a given zoom and height.
 * It also covers a line at position 0, which is stored but never hit, the rule that the earlier
 * line in list order wins, removal by position, and moving a line with its texts kept.
 */
#include "ui/CutLineList.h"

#include <gtest/gtest.h>

namespace {

// Builds a Split that sets only a position and a title.
Split Line(int position, const std::wstring& title = L"")
{
    Split s;
    s.m_nPosition = position;
    s.m_sTitle = title;
    return s;
}

// 100 ms per column at a height of 100, so position 1000 falls on column 10.
constexpr double kZoom = 100.0;
constexpr double kHeight = 100.0;

struct HitCase {
    double x;
    double y;
    int line;  // expected Find()
    int close; // expected FindByCloseButton()
};

// A line at 1000 ms is column 10: its line area is x 8..13, y 0..83, its
// close button x 5..16, y 88..98, all half-open.
TEST(CutLineList, HitAreasAreHalfOpenAtTheirBorders)
{
    CutLineList lines;
    lines.Add(Line(1000));
    // Points just inside and just outside each border of both areas.
    constexpr HitCase cases[] = {
        {8.0, 0.0, 1000, -1},     {12.99, 82.99, 1000, -1}, {7.99, 40.0, -1, -1},
        {13.0, 40.0, -1, -1},     {10.0, 83.0, -1, -1},     {10.0, 87.99, -1, -1},
        {5.0, 88.0, -1, 1000},    {15.99, 97.99, -1, 1000}, {16.0, 90.0, -1, -1},
        {4.99, 90.0, -1, -1},     {10.0, 98.0, -1, -1},     {10.0, -0.01, -1, -1},
    };
    for (const HitCase& c : cases) {
        EXPECT_EQ(lines.Find(c.x, c.y, kZoom, kHeight), c.line) << c.x << "," << c.y;
        EXPECT_EQ(lines.FindByCloseButton(c.x, c.y, kZoom, kHeight), c.close) << c.x << "," << c.y;
    }
    // The same areas as x, y, width and height: 8 + 5 = 13 and 5 + 11 = 16 are the exclusive right
    // edges used above.
    EXPECT_EQ(CutLineList::LineRect(1000, kZoom, kHeight), (HitRect{8, 0, 5, 83}));
    EXPECT_EQ(CutLineList::CloseRect(1000, kZoom, kHeight), (HitRect{5, 88, 11, 10}));
}

TEST(CutLineList, LineAtZeroIsKeptButNeverHit)
{
    CutLineList lines;
    EXPECT_TRUE(lines.Add(Line(0)));
    // A negative position is refused and does not enter the list.
    EXPECT_FALSE(lines.Add(Line(-1)));
    ASSERT_EQ(lines.Count(), 1);
    EXPECT_EQ(lines.Find(0.0, 10.0, kZoom, kHeight), -1);
    EXPECT_EQ(lines.FindByCloseButton(0.0, 90.0, kZoom, kHeight), -1);
    // A line close enough to share column 0 is hit as usual.
    lines.Add(Line(50));
    EXPECT_EQ(lines.Find(0.0, 10.0, kZoom, kHeight), 50);
}

TEST(CutLineList, FirstLineInListOrderWins)
{
    CutLineList lines;
    lines.Add(Line(1100, L"b"));
    lines.Add(Line(1000, L"a1"));
    lines.Add(Line(1000, L"a2"));
    // Column 11 lies in both areas (columns 10 and 11): the earlier line wins.
    EXPECT_EQ(lines.Find(11.5, 10.0, kZoom, kHeight), 1100);
    EXPECT_EQ(lines.Find(8.5, 10.0, kZoom, kHeight), 1000);
    // The first line at 1000 is at list index 1, because the line at 1100 was added first.
    EXPECT_EQ(lines.FirstIndexAt(1000), 1);
    EXPECT_EQ(lines.FirstIndexAt(1200), -1);
}

TEST(CutLineList, RemoveTakesEveryLineAtThePosition)
{
    CutLineList lines;
    for (int p : {300, 1000, 500, 1000})
        lines.Add(Line(p));
    // RemoveAt returns how many lines it took out; a second call at the same place finds none.
    EXPECT_EQ(lines.RemoveAt(1000), 2);
    EXPECT_EQ(lines.RemoveAt(1000), 0);
    ASSERT_EQ(lines.Count(), 2);
    EXPECT_EQ(lines.Lines()[0].m_nPosition, 300);
    EXPECT_EQ(lines.Lines()[1].m_nPosition, 500);
}

TEST(CutLineList, MoveKeepsPlaceAndTextsAndStaysAboveZero)
{
    CutLineList lines;
    Split cue = Line(2000, L"Intro");
    cue.m_sPerformer = L"Band";
    cue.m_sAlbum = L"Live";
    cue.m_sDate = L"1999";
    lines.Add(Line(500));
    lines.Add(cue);
    EXPECT_TRUE(lines.Move(1, 2500));
    // Moves to 0 or below are refused, and the line stays at 2500, as the checks below confirm.
    EXPECT_FALSE(lines.Move(1, 0));
    EXPECT_FALSE(lines.Move(1, -20));
    // Index 2 is past the end of a two-line list.
    EXPECT_FALSE(lines.Move(2, 100)); // gone
    const Split& moved = lines.Lines()[1];
    EXPECT_EQ(moved.m_nPosition, 2500);
    EXPECT_EQ(moved.m_sTitle, L"Intro");
    EXPECT_EQ(moved.m_sPerformer, L"Band");
    EXPECT_EQ(moved.m_sAlbum, L"Live");
    EXPECT_EQ(moved.m_sDate, L"1999");
    EXPECT_EQ(lines.Lines()[0].m_nPosition, 500);
}

} // namespace
