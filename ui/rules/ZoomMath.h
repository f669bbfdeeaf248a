#pragma once

// The arithmetic of the waveform's width and scroll position per zoom.
// Widths and scroll positions are in points; durations in ms.

// The width a newly shown document gets in a visible width: the visible
// width itself, unless that gives fewer than 40 or more than 400 ms per
// point, when it is the duration at 40, respectively 400, ms per point.
double InitialViewWidth(int durationMs, double visibleWidth);

// The zoom of the zoom commands: the integer quotient of the duration by
// the view's width truncated to an integer; -1 for a width below 1.
double CurrentZoom(int durationMs, double viewWidth);

// The zoom the view draws with: the same quotient in doubles; 0 for a width
// below 1.
double DrawingZoom(int durationMs, double viewWidth);

// The scroll position after doubling the width: keeps the time at the
// centre of the visible part x0..x0 + v in the centre, within a document
// now `documentWidth` wide.
int ZoomInScroll(double x0, double visibleWidth, double documentWidth);
// The same after halving the width.
int ZoomOutScroll(double x0, double visibleWidth, double documentWidth);

// Halving the width still leaves the view at least one point wide: a view
// of no width has no zoom, so neither zoom command could bring it back.
bool ZoomOutKeepsAColumn(double viewWidth);

// A saved scroll position s (-1 for none) brought back within the document.
double RestoredScroll(double saved, double documentWidth, double visibleWidth);

constexpr double kMinZoomForZoomIn = 62;
constexpr double kMaxZoomForZoomOut = 3200;
