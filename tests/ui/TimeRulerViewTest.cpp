/*
 * Renders a fresh TimeRulerView at a given zoom, width and scroll offset and checks pixels of the
 * grabbed image. The cases are nothing drawn at zoom zero, ticks hanging from the top with labels,
 * majors shifted by scrolling, and only the background when the ruler is narrow. Colours are
 * matched within a tolerance through the ViewPixels helpers.
 */
#include "tests/ui/UiTestSupport.h"
#include "tests/ui/ViewPixels.h"
#include "ui/TimeRulerView.h"
#include "ui/ViewColours.h"

#include <gtest/gtest.h>

namespace {

QImage Grab(double zoom, int width, double scrollX = 0)
{
    EnsureQtApplication();
    TimeRulerView ruler;
    ruler.resize(width, TimeRulerView::kRuleThickness);
    ruler.setContentBounds(scrollX, width);
    ruler.setZoom(zoom);
    return ruler.grab().toImage();
}

TEST(TimeRulerView, ZoomZeroDrawsNothing)
{
    EnsureQtApplication();
    TimeRulerView ruler;
    const QColor own = ruler.palette().color(QPalette::Window);
    // Only if the widget's own window colour differs from the ruler background does the check
    // below prove that zoom zero paints no background at all.
    ASSERT_FALSE(NearColour(own, ViewColours::Background()));
    const QImage image = Grab(0, 300);
    // Samples every 7th column and every 3rd row of the top 18 rows, not every pixel.
    for (int x = 0; x < 300; x += 7)
        for (int y = 0; y < 18; y += 3)
            ASSERT_TRUE(PixelIs(image, x, y, own)) << x << "," << y;
}

TEST(TimeRulerView, TicksHangFromTheTopWithLabels)
{
    // 40 ms a point over 1000 points: majors every 62.5 points.
    const QImage image = Grab(40, 1000);
    const QColor grey = ViewColours::RulerText();
    const QColor back = ViewColours::Background();
    struct Case {
        int x, y;
        bool tick;
        const char* what;
    };
    const Case cases[] = {
        {0, 2, true, "major at the file's start"}, {0, 9, true, "major is 10 long"},
        {0, 15, false, "below the major"},         {6, 2, true, "first minor at 6.25"},
        {6, 6, false, "minors are 4 long"},        {63, 5, true, "second major at 62.5"},
        {30, 1, false, "between minors"},
    };
    for (const Case& c : cases) {
        const QColor pixel = image.pixelColor(c.x, c.y);
        // A tolerance of 6 covers the antialiased edges of the one-point ticks.
        EXPECT_TRUE(NearColour(pixel, c.tick ? grey : back, 6)) << c.what << ": " << pixel.name().toStdString();
    }
    // The first label "00:00.0" right of the major, from x = 3, y = 4 down.
    EXPECT_TRUE(AnyPixelIs(image, QRect(3, 4, 40, 13), grey, 60));
    // The rectangle x 2 to 5, y 0 to 2 lies above where the label starts, so it must hold no text.
    EXPECT_FALSE(AnyPixelIs(image, QRect(2, 0, 4, 3), grey, 60));
}

TEST(TimeRulerView, ScrolledRulerShowsLaterTimesAtTheirPlaces)
{
    // Scrolled by 1234 points the first visible major stands at 16.5.
    const QImage image = Grab(40, 1000, 1234);
    EXPECT_TRUE(PixelIs(image, 16, 8, ViewColours::RulerText(), 6));
    // x = 1 lies left of that major and shows plain background.
    EXPECT_TRUE(PixelIs(image, 1, 8, ViewColours::Background(), 6));
}

TEST(TimeRulerView, NarrowRulerDrawsItsBackgroundOnly)
{
    // At 49 points wide, every pixel of all 18 rows must be background, with not even the major at
    // x = 0 that the 1000-wide ruler draws.
    const QImage image = Grab(40, 49);
    for (int x = 0; x < 49; ++x)
        for (int y = 0; y < 18; ++y)
            ASSERT_TRUE(PixelIs(image, x, y, ViewColours::Background())) << x << "," << y;
}

} // namespace
