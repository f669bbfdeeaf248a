/*
 * Converts points between the views' bottom-left coordinates and Qt's top-left ones, tests points
 * against half-open rects, and converts between ms and columns by truncating toward zero.
 */
#include "ui/ViewGeometry.h"

#include <cmath>

QPointF ToViewPoint(const QPointF& qtPoint, double height)
{
    // With height 100, Qt row 0 becomes view row 99 and row 99 becomes 0.
    return {qtPoint.x(), height - 1.0 - qtPoint.y()};
}

QPointF ToQtTopLeft(double x, double y, double boxHeight, double viewHeight)
{
    return {x, viewHeight - y - boxHeight};
}

bool PointInRect(const QPointF& p, const QRectF& r)
{
    return r.x() <= p.x() && p.x() < r.x() + r.width() && r.y() <= p.y() && p.y() < r.y() + r.height();
}

int MsToColumn(double ms, double zoom)
{
    // Toward zero: -15 ms at zoom 10 gives column -1, not -2.
    return static_cast<int>(std::trunc(ms / zoom));
}

int PointToMs(double x, double zoom)
{
    return static_cast<int>(std::trunc(x * zoom));
}
