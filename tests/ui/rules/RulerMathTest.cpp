#include "ui/rules/RulerMath.h"

#include <gtest/gtest.h>

#include <cmath>

namespace {

TEST(RulerMath, StepRule)
{
    struct Case {
        double zoom;
        int width;
        double step;
    };
    const Case cases[] = {
        {40, 1000, 2500},                   // N 20, T 40000, x 2000: e 2500, p 1000 not above x
        {0.055, 1000, 2.5},                 // N 20, T 55, x 2: e 5, p 2.5 above x
        {1, 1000, 50},                      // T 1000 = 50 x 20 reached exactly
        {0.01, 1000, 0.5},                  // T 10 <= N: e 1, and p 0.5 is above x = 0
        {400, 900, 25000},  {40, 50, 2500}, // one label: N 1
        {40, 49, 0},                        // below 50 points there is no step
        {0, 1000, 0},
    };
    for (const Case& c : cases)
        EXPECT_EQ(RulerStep(c.zoom, c.width), c.step) << c.zoom << " ms/pt over " << c.width;
}

TEST(RulerMath, LabelsStandAtLeastFiftyPointsApart)
{
    // The step is the first series value e with T <= e x N, so labels stand at
    // least W / N >= 50 points apart and less than 2.5 times that (the widest
    // gap of the series); at these zooms the predecessor is an integer and is
    // never taken.
    for (double zoom = 31; zoom <= 6400; zoom *= 1.37) {
        for (int width : {550, 800, 1000, 1280, 1920}) {
            const double least = static_cast<double>(width) / (width / 50);
            const double spacing = RulerStep(zoom, width) / zoom;
            EXPECT_GE(spacing, least * 0.999) << zoom << " " << width;
            EXPECT_LT(spacing, 2.5 * least) << zoom << " " << width;
        }
    }
}

TEST(RulerMath, Labels)
{
    struct Case {
        int ms;
        const char* text;
    };
    const Case cases[] = {
        {0, "00:00.0"},       {2500, "00:02.5"},       {50000, "00:50.0"},
        {3599999, "59:59.9"}, {3600000, "01:00:00.0"}, {45296700, "12:34:56.7"},
    };
    for (const Case& c : cases)
        EXPECT_EQ(RulerLabelText(c.ms).toStdString(), c.text) << c.ms;
}

TEST(RulerMath, ScrolledMarksKeepTheirTimes)
{
    // 40 ms a point, 1000 points, scrolled by 1234: majors every 2500 ms =
    // 62.5 points from the file's start at -1234.
    const RulerMarks marks = ComputeRulerMarks(40, 1000, 1234);
    EXPECT_EQ(marks.step, 2500);
    ASSERT_GE(marks.majors.size(), 3u);
    // The first whose label can show: -1234 + 18 x 62.5 = -109 lies too far
    // left; -1234 + 19 x 62.5 = -46.5 -> X = floor(-46) = -46.
    EXPECT_EQ(marks.majors.front().ms, 47500);
    EXPECT_EQ(marks.majors.front().x, -45.5);
    // -1234 + 20 x 62.5 = 16: the first visible major, "00:50.0".
    const RulerMajorMark& visible = marks.majors[1];
    EXPECT_EQ(visible.x, 16.5);
    EXPECT_EQ(visible.labelX, 19);
    EXPECT_EQ(visible.label.toStdString(), "00:50.0");
    // Majors stop before the visible width.
    EXPECT_LT(marks.majors.back().x, 1000);
    EXPECT_EQ(marks.majors.back().ms, 47500 + 2500 * static_cast<int>(marks.majors.size() - 1));
    // Nine minors between two majors, 6.25 points apart.
    int between = 0;
    for (double x : marks.minors)
        between += (x > visible.x && x < marks.majors[2].x) ? 1 : 0;
    EXPECT_EQ(between, 9);
    EXPECT_EQ(marks.minors.front(), 4.5); // floor(-46.5 + 8 x 6.25 + 0.5) + 0.5
}

TEST(RulerMath, FractionalStepsTruncateTheTimes)
{
    // 2.5 ms steps at 0.055 ms a point: t is truncated at every step.
    const RulerMarks marks = ComputeRulerMarks(0.055, 1000, 0);
    ASSERT_GE(marks.majors.size(), 4u);
    EXPECT_EQ(marks.majors[0].ms, 0);
    EXPECT_EQ(marks.majors[1].ms, 2);
    EXPECT_EQ(marks.majors[2].ms, 4);
    EXPECT_EQ(marks.majors[3].ms, 6);
    EXPECT_EQ(marks.majors[0].x, 0.5);
    EXPECT_EQ(marks.majors[1].x, std::floor(2.5 / 0.055 + 0.5) + 0.5);
}

TEST(RulerMath, NoMarksBelowFiftyPoints)
{
    const RulerMarks marks = ComputeRulerMarks(40, 49, 0);
    EXPECT_EQ(marks.step, 0);
    EXPECT_TRUE(marks.majors.empty());
    EXPECT_TRUE(marks.minors.empty());
}

} // namespace
