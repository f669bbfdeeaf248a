#include "ui/ViewGeometry.h"
#include "ui/rules/WaveformMath.h"

#include <gtest/gtest.h>

#include <cmath>

namespace {

GraphSample Sample(int min, int max)
{
    GraphSample s;
    s.m_nMin = static_cast<uint8_t>(min);
    s.m_nMax = static_cast<uint8_t>(max);
    return s;
}

TEST(WaveformMath, EnvelopeKeepsNineteenPointMargins)
{
    const double height = 293;
    const float k = DrawYKoef(height);
    EXPECT_FLOAT_EQ(k, 1.0f);
    struct Case {
        int value;
        double dB;
        double y;
    };
    const Case cases[] = {
        {0, 0, 19},               // bottom margin
        {255, 0, height - 19},    // top margin
        {128, 0, 19 + 128},       // silence at mid-height
        {128, 20, 19 + 128},      // gain leaves silence in place
        {192, -6.0206, 19 + 160}, // half the amplitude: 128 + 64 / 2
        {255, 20, height - 19},   // pushed beyond 255: clamped
        {0, 20, 19},              // pushed below 0: clamped
    };
    for (const Case& c : cases)
        EXPECT_NEAR(EnvelopeY(c.value, GainFactor(c.dB), k), c.y, 0.01) << c.value << " at " << c.dB << " dB";
    // The factor is single precision, as the drawing uses it.
    EXPECT_EQ(DrawYKoef(100), static_cast<float>(62.0 / 255.0));
}

TEST(WaveformMath, ColumnRangeOfAStrip)
{
    struct Case {
        int n;
        double x, w, viewWidth;
        int first, last;
    };
    const Case cases[] = {
        {100, 10, 5, 100, 10, 15},  {100, 10.5, 2, 100, 10, 13}, // ceil of the far edge
        {100, 90, 50, 100, 90, 99},                              // past the last column
        {100, -1, 3, 100, 0, 2},                                 // a strip left of the view starts at 0
        {100, 0, 300, 50, 0, 50},                                // the view is narrower than the data
        {0, 0, 10, 100, 0, -1},                                  // nothing to draw
    };
    for (const Case& c : cases) {
        const auto [first, last] = ColumnRange(c.n, c.x, c.w, c.viewWidth);
        EXPECT_EQ(first, c.first) << c.x << "+" << c.w;
        EXPECT_EQ(last, c.last) << c.x << "+" << c.w;
    }
}

TEST(WaveformMath, LeftwardSelectionBandAndColumns)
{
    // Anchor 1000 ms, dragged 530 ms to the left, 100 ms a column: the band
    // starts at 10 + trunc(-5.3) = 5, one column right of trunc(470 / 100)...
    const auto [x, width] = SelectionBand(1000, -530, 100);
    EXPECT_EQ(x, 5);
    EXPECT_EQ(width, 5);
    // ...while the inside columns run from trunc(470 / 100) = 4 to 10 inclusive.
    for (int column = 0; column <= 12; ++column)
        EXPECT_EQ(IsSelectionColumn(column, 1000, -530, 100), column >= 4 && column <= 10) << column;
    // The mirrored drag colours the same columns.
    for (int column = 0; column <= 12; ++column)
        EXPECT_EQ(IsSelectionColumn(column, 470, 530, 100), IsSelectionColumn(column, 1000, -530, 100));
    // No selection: nothing inside, no band.
    EXPECT_FALSE(IsSelectionColumn(0, 0, 0, 100));
    EXPECT_EQ(SelectionBand(0, 0, 100), std::make_pair(0, 0));
}

TEST(WaveformMath, EnvelopeRunsChangeColourAtTheSelectionEdges)
{
    std::vector<GraphSample> columns(10, Sample(100, 156));
    columns[5] = Sample(0, 255);
    const float k = DrawYKoef(293);
    // Columns 3..5 inside.
    const auto inside = [](int i) { return i >= 3 && i <= 5; };
    const std::vector<EnvelopeRun> runs = BuildEnvelope(columns, 1, 8, k, nullptr, inside);
    ASSERT_EQ(runs.size(), 3u);
    EXPECT_FALSE(runs[0].inside);
    EXPECT_TRUE(runs[1].inside);
    EXPECT_FALSE(runs[2].inside);
    // Columns 1, 2: two points each, minimum first, at the column centres.
    ASSERT_EQ(runs[0].points.size(), 4u);
    EXPECT_EQ(runs[0].points[0], QPointF(1.5, 19 + 100));
    EXPECT_EQ(runs[0].points[1], QPointF(1.5, 19 + 156));
    // A new run starts at the previous column's last point.
    ASSERT_EQ(runs[1].points.size(), 1u + 6u);
    EXPECT_EQ(runs[1].points[0], runs[0].points.back());
    EXPECT_EQ(runs[1].points[5], QPointF(5.5, 19));
    EXPECT_EQ(runs[1].points[6], QPointF(5.5, 19 + 255));
    ASSERT_EQ(runs[2].points.size(), 1u + 6u);
    EXPECT_EQ(runs[2].points[0], QPointF(5.5, 19 + 255));
    EXPECT_EQ(runs[2].points.back(), QPointF(8.5, 19 + 156));
}

TEST(WaveformMath, EnvelopeStartingInsideAndGainPerColumn)
{
    std::vector<GraphSample> columns(4, Sample(0, 255));
    const float k = DrawYKoef(293);
    // Gain -6.02 dB halves the amplitude around 128.
    const auto gain = [](int i) { return i == 2 ? GainFactor(-6.0206) : 1.0; };
    const auto runs = BuildEnvelope(columns, 0, 3, k, gain, [](int) { return true; });
    ASSERT_EQ(runs.size(), 1u);
    EXPECT_TRUE(runs[0].inside);
    ASSERT_EQ(runs[0].points.size(), 8u);
    EXPECT_EQ(runs[0].points[0], QPointF(0.5, 19));
    EXPECT_NEAR(runs[0].points[4].y(), 19 + 64, 0.01);
    EXPECT_NEAR(runs[0].points[5].y(), 19 + 191.5, 0.01);
    EXPECT_TRUE(BuildEnvelope({}, 0, 3, k, nullptr, nullptr).empty());
}

TEST(WaveformMath, MouseTimeLabels)
{
    struct Case {
        int ms;
        const char* text;
    };
    const Case cases[] = {
        {0, "00:00.0"},       {99, "00:00.0"},        {100, "00:00.1"},       {61234, "01:01.2"},
        {3599999, "59:59.9"}, {3600000, "1:00:00.0"}, {7384500, "2:03:04.5"}, {36000000, "10:00:00.0"},
    };
    for (const Case& c : cases)
        EXPECT_EQ(TimeLabelText(c.ms).toStdString(), c.text) << c.ms;
}

TEST(WaveformMath, TimeLabelMovesLeftNearTheVisibleRightEdge)
{
    // Visible part 100..900.
    EXPECT_EQ(TimeLabelX(500, 900), 500);
    EXPECT_EQ(TimeLabelX(850, 900), 850); // 850 + 50 is not past 900
    EXPECT_EQ(TimeLabelX(851, 900), 801);
    EXPECT_EQ(TimeLabelX(899, 900), 849);
}

TEST(ViewGeometry, FlipHalfOpenRectanglesAndScale)
{
    // Row 0 of a 100-point view is the view's top row, y = 99.
    EXPECT_EQ(ToViewPoint(QPointF(5, 0), 100), QPointF(5, 99));
    EXPECT_EQ(ToViewPoint(QPointF(5, 99), 100), QPointF(5, 0));
    // An image 10 high with its lower-left corner at y = 88 starts at Qt row 2.
    EXPECT_EQ(ToQtTopLeft(3, 88, 10, 100), QPointF(3, 2));

    const QRectF r(10, 10, 5, 5);
    struct Case {
        double x, y;
        bool in;
    };
    const Case cases[] = {
        {10, 10, true}, {14.9, 14.9, true}, {15, 12, false}, {12, 15, false}, {9.99, 12, false}, {12, 9.99, false},
    };
    for (const Case& c : cases)
        EXPECT_EQ(PointInRect(QPointF(c.x, c.y), r), c.in) << c.x << "," << c.y;
    EXPECT_TRUE(r.contains(15, 12)); // what the helper is for

    EXPECT_EQ(MsToColumn(999, 100), 9);
    EXPECT_EQ(MsToColumn(-1, 400), 0);
    EXPECT_EQ(PointToMs(2.5, 3.3), 8);
}

} // namespace
