#pragma once

#include <QPointF>
#include <QRectF>

#include <utility>
#include <vector>

// A silence: start and length in ms.
using SilenceInterval = std::pair<int, int>;

// List rules and hit areas of the silences shown in silence mode. The list
// keeps the order in which the detector delivered them and the user added
// them (unsorted). Edges are numbered 2n (start of interval n) and 2n + 1
// (its end). Rectangles and points are in view coordinates (origin
// bottom-left, y up) of a view `height` high at `zoom` ms per column.
namespace SilenceIntervals {

using List = std::vector<SilenceInterval>;

// Appends, after removing an interval equal to it.
void Add(List& list, SilenceInterval interval);
// Erases the first equal interval; false when there is none.
bool Remove(List& list, SilenceInterval interval);
void RemoveEmpty(List& list);
// Joins overlapping and touching intervals (two with the same start never
// join), then erases those strictly inside another. The list stays
// unsorted.
void Merge(List& list);

// Strictly inside some interval of the list (both ends strict).
bool Inside(const List& list, SilenceInterval interval);
// The column lies strictly between an interval's first and last column.
bool IsSilence(const List& list, int column, double zoom);

// The edge under the point, or -1. Intervals are tried in list order;
// within one, the start edge and its handle come before the end edge and
// its handle.
int EdgeAt(const List& list, const QPointF& point, double zoom, double height);
// The first interval whose close button holds the point; (-1, -1) when none.
SilenceInterval FindByCloseButton(const List& list, const QPointF& point, double zoom, double height);
// Moves an edge to t ms. An edge dragged onto or past the other one leaves
// an empty interval at the other edge. False, with no change, for an edge
// of an interval that is gone.
bool MoveEdge(List& list, int edge, int t);
// The ms position of an existing edge.
int EdgePosition(const List& list, int edge);

QRectF EdgeRect(int t, double zoom, double height);
QRectF StartHandleRect(SilenceInterval interval, double zoom, double height);
QRectF EndHandleRect(SilenceInterval interval, double zoom, double height);
QRectF CloseRect(SilenceInterval interval, double zoom, double height);
QRectF FillRect(SilenceInterval interval, double zoom, double height);

} // namespace SilenceIntervals
