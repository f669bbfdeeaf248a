#pragma once

#include "ui/Split.h"

#include <QPointF>
#include <QRectF>

#include <list>

// Hit areas and list rules of the waveform's cut lines. The list is kept in
// the order the lines were added: unsorted, with duplicates. A line at 0 ms
// (a CUE track at 0:00) stays in the list but is never drawn or hit.
// Rectangles and points are in view coordinates (origin bottom-left, y up)
// of a view `height` high at `zoom` ms per column; hits are half-open.
namespace CutLines {

using List = std::list<Split>;

QRectF LineRect(int positionMs, double zoom, double height);
QRectF CloseRect(int positionMs, double zoom, double height);

// Position of the first line in list order (0 skipped) whose line area,
// or close button, holds the point; -1 when none.
int Find(const List& lines, const QPointF& point, double zoom, double height);
int FindByCloseButton(const List& lines, const QPointF& point, double zoom, double height);

// The first line at the position, or end().
List::iterator FirstAt(List& lines, int positionMs);
// Removes every line at the position; returns how many went.
int RemoveAt(List& lines, int positionMs);

} // namespace CutLines
