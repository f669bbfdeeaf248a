/*
 * Computes the waveform's width per zoom and keeps scroll positions in range. Zooming keeps the
 * visible centre's time centred, then clamps so the view never runs past either end of the
 * document.
 */
#include "ui/rules/ZoomMath.h"

#include <algorithm>
#include <cmath>

double InitialViewWidth(int durationMs, double visibleWidth)
{
    const double zoom = durationMs / visibleWidth;
    const unsigned int duration = static_cast<unsigned int>(durationMs);
    // 60,000 ms in 2000 points is 30 ms per point, below 40, so the width becomes 1500.
    if (zoom < 40)
        return duration / 40u;
    if (zoom > 400)
        return duration / 400u;
    return visibleWidth;
}

double CurrentZoom(int durationMs, double viewWidth)
{
    const int width = static_cast<int>(std::trunc(viewWidth));
    if (width == 0)
        return -1;
    // int by int: 10,000 ms over 3 points gives 3333.
    return durationMs / width;
}

double DrawingZoom(int durationMs, double viewWidth)
{
    const int width = static_cast<int>(std::trunc(viewWidth));
    if (width == 0)
        return 0;
    return static_cast<double>(durationMs) / width;
}

namespace {
int ClampScroll(double x, double visibleWidth, double documentWidth)
{
    if (documentWidth - x <= visibleWidth)
        x = documentWidth - visibleWidth;
    return static_cast<int>(std::trunc(std::max(0.0, x)));
}
} // namespace

int ZoomInScroll(double x0, double visibleWidth, double documentWidth)
{
    // The centre x0 + v / 2 doubles to 2x0 + v; less v / 2 puts it mid-view. Zoom out halves it:
    // (x0 + v / 2) / 2 - v / 2.
    return ClampScroll(2 * x0 + visibleWidth / 2, visibleWidth, documentWidth);
}

int ZoomOutScroll(double x0, double visibleWidth, double documentWidth)
{
    return ClampScroll(x0 / 2 - visibleWidth / 4, visibleWidth, documentWidth);
}

double RestoredScroll(double saved, double documentWidth, double visibleWidth)
{
    double x = saved;
    if (documentWidth - saved < visibleWidth)
        x = documentWidth - visibleWidth;
    return std::max(0.0, x);
}

bool ZoomOutKeepsAColumn(double viewWidth)
{
    return viewWidth / 2 >= 1;
}
