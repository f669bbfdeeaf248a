#pragma once

#include <QPointF>

// The waveform selection as the view keeps it: x is the anchor in ms (never
// below 0), y the signed length in ms (negative when dragged leftwards, and
// x + y never below 0); a length of 0 means no selection. Points are view x
// coordinates, and `zoom` is ms per column.
namespace SelectionRules {

// The stored form of a requested selection: the anchor is kept at 0 or
// above, and a length that would reach before 0 stops at 0.
QPointF Normalized(QPointF selection);

// A press at view x: an empty selection anchored there. The anchor is not
// truncated to whole ms; the first drag does that.
QPointF Started(double x, double zoom);

// The selection while the pointer is dragged to view x.
QPointF Dragged(QPointF selection, double x, double zoom);

// Whether a selection spans so few columns (3 or fewer) that releasing the
// button drops it: a click with a shaking hand is no selection.
bool TooShortToKeep(QPointF selection, double zoom);

// The selected range [min, max] in ms.
double RangeStart(QPointF selection);
double RangeEnd(QPointF selection);

} // namespace SelectionRules
