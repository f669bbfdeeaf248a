#include "ui/rules/CutLines.h"

#include "tests/ui/UiTestSupport.h"

#include <gtest/gtest.h>

namespace {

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
TEST(CutLines, HitAreasAreHalfOpenAtTheirBorders)
{
    const CutLines::List lines{Line(1000)};
    constexpr HitCase cases[] = {
        {8.0, 0.0, 1000, -1}, {12.99, 82.99, 1000, -1}, {7.99, 40.0, -1, -1},  {13.0, 40.0, -1, -1},
        {10.0, 83.0, -1, -1}, {10.0, 87.99, -1, -1},    {5.0, 88.0, -1, 1000}, {15.99, 97.99, -1, 1000},
        {16.0, 90.0, -1, -1}, {4.99, 90.0, -1, -1},     {10.0, 98.0, -1, -1},  {10.0, -0.01, -1, -1},
    };
    for (const HitCase& c : cases) {
        EXPECT_EQ(CutLines::Find(lines, {c.x, c.y}, kZoom, kHeight), c.line) << c.x << "," << c.y;
        EXPECT_EQ(CutLines::FindByCloseButton(lines, {c.x, c.y}, kZoom, kHeight), c.close) << c.x << "," << c.y;
    }
    EXPECT_EQ(CutLines::LineRect(1000, kZoom, kHeight), QRectF(8, 0, 5, 83));
    EXPECT_EQ(CutLines::CloseRect(1000, kZoom, kHeight), QRectF(5, 88, 11, 10));
}

TEST(CutLines, LineAtZeroIsNeverHit)
{
    CutLines::List lines{Line(0)};
    EXPECT_EQ(CutLines::Find(lines, {0.0, 10.0}, kZoom, kHeight), -1);
    EXPECT_EQ(CutLines::FindByCloseButton(lines, {0.0, 90.0}, kZoom, kHeight), -1);
    // A line close enough to share column 0 is hit as usual.
    lines.push_back(Line(50));
    EXPECT_EQ(CutLines::Find(lines, {0.0, 10.0}, kZoom, kHeight), 50);
}

TEST(CutLines, FirstLineInListOrderWins)
{
    CutLines::List lines{Line(1100, L"b"), Line(1000, L"a1"), Line(1000, L"a2")};
    // Column 11 lies in both areas (columns 10 and 11): the earlier line wins.
    EXPECT_EQ(CutLines::Find(lines, {11.5, 10.0}, kZoom, kHeight), 1100);
    EXPECT_EQ(CutLines::Find(lines, {8.5, 10.0}, kZoom, kHeight), 1000);
    const auto first = CutLines::FirstAt(lines, 1000);
    ASSERT_NE(first, lines.end());
    EXPECT_EQ(first->m_sTitle, L"a1");
    EXPECT_EQ(CutLines::FirstAt(lines, 1200), lines.end());
}

TEST(CutLines, RemoveTakesEveryLineAtThePosition)
{
    CutLines::List lines{Line(300), Line(1000), Line(500), Line(1000)};
    EXPECT_EQ(CutLines::RemoveAt(lines, 1000), 2);
    EXPECT_EQ(CutLines::RemoveAt(lines, 1000), 0);
    ASSERT_EQ(lines.size(), 2u);
    EXPECT_EQ(lines.front().m_nPosition, 300);
    EXPECT_EQ(lines.back().m_nPosition, 500);
}

} // namespace
