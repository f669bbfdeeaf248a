#include "ui/rules/ZoomMath.h"

#include <gtest/gtest.h>

namespace {

TEST(ZoomMath, InitialWidthKeepsFortyToFourHundredMsAPoint)
{
    struct Case {
        int duration;
        double visible;
        double width;
    };
    const Case cases[] = {
        {10000, 800, 250},     // 12.5 ms a point: drawn at 40
        {7200000, 800, 18000}, // 9000 ms a point: drawn at 400
        {100000, 800, 800},    // 125 ms a point: kept
        {32000, 800, 800},     // exactly 40
        {320000, 800, 800},    // exactly 400
        {39, 800, 0},          // under 40 ms: no width
        {10001, 800, 250},     // integer quotient
    };
    for (const Case& c : cases)
        EXPECT_EQ(InitialViewWidth(c.duration, c.visible), c.width) << c.duration;
}

TEST(ZoomMath, CurrentAndDrawingZoom)
{
    EXPECT_EQ(CurrentZoom(10000, 250), 40);
    EXPECT_EQ(CurrentZoom(10000, 300.9), 33); // integer quotient of trunc(width)
    EXPECT_EQ(CurrentZoom(10000, 0.9), -1);
    EXPECT_DOUBLE_EQ(DrawingZoom(10000, 300.9), 10000.0 / 300);
    EXPECT_EQ(DrawingZoom(10000, 0), 0);
}

TEST(ZoomMath, ZoomScrollKeepsTheCentreAndStaysInside)
{
    struct Case {
        double x0, v, documentWidth;
        int x;
    };
    // After doubling: x = 2 x0 + v / 2, then D - v when D - x <= v, then >= 0.
    const Case zoomIn[] = {
        {100, 800, 3600, 600},   {1300, 800, 3600, 2800}, // near the right end: clamped to D - v
        {1200, 800, 3600, 2800},                          // D - x = 800 exactly: clamped too
        {0, 800, 600, 0},                                 // narrower than the view: never negative
        {10.7, 0.5, 1000, 21},                            // truncated
    };
    for (const Case& c : zoomIn)
        EXPECT_EQ(ZoomInScroll(c.x0, c.v, c.documentWidth), c.x) << c.x0;
    // After halving: x = x0 / 2 - v / 4, clamped the same way.
    const Case zoomOut[] = {
        {1000, 800, 1800, 300},
        {100, 800, 1800, 0},
        {2800, 800, 1800, 1000},
    };
    for (const Case& c : zoomOut)
        EXPECT_EQ(ZoomOutScroll(c.x0, c.v, c.documentWidth), c.x) << c.x0;
}

TEST(ZoomMath, RestoredScroll)
{
    EXPECT_EQ(RestoredScroll(-1, 3000, 800), 0);
    EXPECT_EQ(RestoredScroll(-1, 250, 800), 0);
    EXPECT_EQ(RestoredScroll(500, 3000, 800), 500);
    EXPECT_EQ(RestoredScroll(2500, 3000, 800), 2200);
}

} // namespace
