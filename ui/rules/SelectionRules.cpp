/*
 * Keeps the selection's anchor and signed length in ms within its rules as Started begins it at a
 * press, Dragged reshapes it on each move and TooShortToKeep judges it at release.
 */
#include "ui/rules/SelectionRules.h"

#include <algorithm>
#include <cmath>

namespace SelectionRules {

QPointF Normalized(QPointF selection)
{
    const double anchor = std::max(0.0, selection.x());
    // For (100, -150) the length stops at -100, so the end lands on 0.
    const double length = anchor + selection.y() < 0 ? -anchor : selection.y();
    return {anchor, length};
}

QPointF Started(double x, double zoom)
{
    return {std::max(0.0, x * zoom), 0.0};
}

QPointF Dragged(QPointF selection, double x, double zoom)
{
    const double a0 = selection.x();
    const double anchor = std::max(std::trunc(a0), 0.0);
    // Measured from the untruncated anchor, as the press left it.
    const double length = std::trunc(x * zoom - a0);
    return {anchor, anchor + length < 0 ? -anchor : length};
}

bool TooShortToKeep(QPointF selection, double zoom)
{
    // At 10 ms per column, a length of 30 ms spans 3 columns and is dropped.
    return std::fabs(selection.y()) / zoom <= 3.0;
}

double RangeStart(QPointF selection)
{
    return std::min(selection.x(), selection.x() + selection.y());
}

double RangeEnd(QPointF selection)
{
    return std::max(selection.x(), selection.x() + selection.y());
}

} // namespace SelectionRules
