#pragma once

#include <QPointF>
#include <QRectF>

// The views keep the geometry of a bottom-left origin with y upwards; Qt's
// origin is the top-left corner. These helpers are the one place where the
// two meet, plus the screen scale shared by the waveform and the ruler.

// The view point of a Qt position in a view `height` high: x stays, and a
// pixel row stands for its lower edge, so row qy becomes height - 1 - qy.
QPointF ToViewPoint(const QPointF& qtPoint, double height);

// Qt's top-left corner for an image or text box whose lower-left corner
// lies at view point (x, y).
QPointF ToQtTopLeft(double x, double y, double boxHeight, double viewHeight);

// Half-open: r.x <= p.x < r.x + r.w and r.y <= p.y < r.y + r.h.
// (QRectF::contains takes in the far edges.)
bool PointInRect(const QPointF& p, const QRectF& r);

// The column of a position: trunc(ms / zoom).
int MsToColumn(double ms, double zoom);
// The position a point stands for: trunc(x * zoom).
int PointToMs(double x, double zoom);
