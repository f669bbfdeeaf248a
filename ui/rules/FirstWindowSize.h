#pragma once

#include <QRect>
#include <QSize>

// The room a window manager's frame takes around a window's content: its
// title bar and borders. The frame is known only once the window is shown,
// after its first size is set.
constexpr QSize kWindowFrameRoom(16, 48);

// The first size of a window's content: the size it is laid out for,
// within the screen's available area less the frame's room, so that the
// whole window, its bottom row included, is on the screen. Both are in the
// same (device-independent) pixels, whatever the screen's scale factor.
QSize FirstWindowSize(const QSize& wanted, const QRect& available);
