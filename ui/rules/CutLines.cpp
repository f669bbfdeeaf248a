/*
 * Turns cut-line positions into hit rectangles and finds or removes lines in the unsorted list by
 * position. Find and FindByCloseButton walk the list in order and build each line's rectangle at
 * the given zoom and height before testing the point. FirstAt and RemoveAt match positions
 * exactly.
 */
#include "ui/rules/CutLines.h"

#include "ui/ViewGeometry.h"

#include <algorithm>

namespace CutLines {

QRectF LineRect(int positionMs, double zoom, double height)
{
    // Ends 5 below the close button, so the button's rows are its own.
    const int c = MsToColumn(positionMs, zoom);
    // The strip is 5 wide, from c-2 to c+3. For c = 100 and height 200 it covers x 98 to 103 and y
    // 0 to 183.
    return {double(c - 2), 0.0, 5.0, height - 17.0};
}

QRectF CloseRect(int positionMs, double zoom, double height)
{
    const int c = MsToColumn(positionMs, zoom);
    // The button is 11 wide (c-5 to c+6) and 10 high. For height 200 it covers y 188 to 198.
    return {double(c - 5), height - 12.0, 11.0, 10.0};
}

int Find(const List& lines, const QPointF& point, double zoom, double height)
{
    // The result is a position, not an iterator, so duplicate lines at one position cannot be told
    // apart.
    for (const Split& s : lines)
        if (s.m_nPosition != 0 && PointInRect(point, LineRect(s.m_nPosition, zoom, height)))
            return s.m_nPosition;
    return -1;
}

int FindByCloseButton(const List& lines, const QPointF& point, double zoom, double height)
{
    for (const Split& s : lines)
        if (s.m_nPosition != 0 && PointInRect(point, CloseRect(s.m_nPosition, zoom, height)))
            return s.m_nPosition;
    return -1;
}

List::iterator FirstAt(List& lines, int positionMs)
{
    return std::find_if(lines.begin(), lines.end(),
                        [positionMs](const Split& s) { return s.m_nPosition == positionMs; });
}

int RemoveAt(List& lines, int positionMs)
{
    // Since C++20, std::list::remove_if returns how many elements it erased.
    return static_cast<int>(lines.remove_if([positionMs](const Split& s) { return s.m_nPosition == positionMs; }));
}

} // namespace CutLines
