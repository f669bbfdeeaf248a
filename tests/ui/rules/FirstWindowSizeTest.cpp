/*
 * Checks that the first window size keeps the wanted size only where it fits. Otherwise it shrinks
 * to the available area less the frame room.
 */
#include "ui/rules/FirstWindowSize.h"

#include <gtest/gtest.h>

namespace {

TEST(FirstWindowSize, TheWholeWindowFitsTheAvailableArea)
{
    // In these cases the expected size is the available area less 16 by 48 pixels, capped at the
    // wanted size in each direction. An empty area leaves the wanted size unchanged.
    const QSize wanted(900, 420);
    const struct {
        const char* what;
        QRect available;
        QSize size;
    } cases[] = {
        {"a large screen", QRect(0, 0, 1920, 1080), wanted},
        {"just room for it", QRect(0, 0, 916, 468), wanted},
        // 1280x800 at a scale factor of 2, in device-independent pixels.
        {"1280x800 at twice the scale", QRect(0, 0, 640, 400), QSize(624, 352)},
        {"a panel along the top", QRect(0, 30, 640, 370), QSize(624, 322)},
        {"narrow but tall", QRect(0, 0, 800, 1200), QSize(784, 420)},
        {"a screen that reports no area", QRect(), wanted},
    };
    for (const auto& c : cases) {
        const QSize size = FirstWindowSize(wanted, c.available);
        EXPECT_EQ(size, c.size) << c.what;
        // The room check is skipped for the empty area, which has no size to compare against.
        if (!c.available.isEmpty()) {
            EXPECT_LE(size.width() + kWindowFrameRoom.width(), c.available.width()) << c.what;
            EXPECT_LE(size.height() + kWindowFrameRoom.height(), c.available.height()) << c.what;
        }
    }
}

} // namespace
