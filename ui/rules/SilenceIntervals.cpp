/*
 * Edits the silence list and hit-tests points against its intervals. Add, Remove, RemoveEmpty and
 * Merge change the list, while EdgeAt and FindByCloseButton test a point against the rectangles
 * the rectangle functions below give, each placed by MsToColumn at the given zoom. An edge number
 * from EdgeAt encodes the interval's index, so MoveEdge and EdgePosition read it against the same,
 * unreordered list.
 */
#include "ui/rules/SilenceIntervals.h"

#include "ui/ViewGeometry.h"

#include <algorithm>
#include <cmath>

namespace SilenceIntervals {

namespace {

int Start(const SilenceInterval& i)
{
    return i.first;
}

int End(const SilenceInterval& i)
{
    return i.first + i.second;
}

} // namespace

void Add(List& list, SilenceInterval interval)
{
    // Removing first means an interval present once moves to the end rather than appearing twice.
    Remove(list, interval);
    list.push_back(interval);
}

bool Remove(List& list, SilenceInterval interval)
{
    const auto it = std::find(list.begin(), list.end(), interval);
    if (it == list.end())
        return false;
    list.erase(it);
    return true;
}

void RemoveEmpty(List& list)
{
    std::erase_if(list, [](const SilenceInterval& i) { return i.second == 0; });
}

void Merge(List& list)
{
    // Every join takes one interval out, so the search ends.
    bool joined = true;
    // Each pass looks for an interval a starting strictly before b, with b's start at or before
    // a's end; b becomes their union, a is erased, and the scan restarts because the erase shifts
    // indices. (0, 100) and (100, 20) touch and become (0, 120).
    while (joined) {
        joined = false;
        for (size_t q = 0; q < list.size() && !joined; ++q) {
            for (size_t r = 0; r < list.size(); ++r) {
                const SilenceInterval a = list[r];
                const SilenceInterval b = list[q];
                if (Start(a) < Start(b) && Start(b) <= End(a)) {
                    list[q] = {Start(a), std::max(End(a), End(b)) - Start(a)};
                    list.erase(list.begin() + static_cast<std::ptrdiff_t>(r));
                    joined = true;
                    break;
                }
            }
        }
    }
    // i only advances when nothing is erased, since an erase moves the next interval to i.
    for (size_t i = 0; i < list.size();) {
        if (Inside(list, list[i]))
            list.erase(list.begin() + static_cast<std::ptrdiff_t>(i));
        else
            ++i;
    }
}

bool Inside(const List& list, SilenceInterval interval)
{
    return std::any_of(list.begin(), list.end(),
                       [&](const SilenceInterval& o) { return Start(o) < Start(interval) && End(interval) < End(o); });
}

bool IsSilence(const List& list, int column, double zoom)
{
    return std::any_of(list.begin(), list.end(), [&](const SilenceInterval& i) {
        return MsToColumn(Start(i), zoom) < column && column < MsToColumn(End(i), zoom);
    });
}

int EdgeAt(const List& list, const QPointF& point, double zoom, double height)
{
    for (size_t n = 0; n < list.size(); ++n) {
        const SilenceInterval& i = list[n];
        if (PointInRect(point, EdgeRect(Start(i), zoom, height))
            || PointInRect(point, StartHandleRect(i, zoom, height)))
            return static_cast<int>(2 * n);
        if (PointInRect(point, EdgeRect(End(i), zoom, height)) || PointInRect(point, EndHandleRect(i, zoom, height)))
            return static_cast<int>(2 * n + 1);
    }
    return -1;
}

SilenceInterval FindByCloseButton(const List& list, const QPointF& point, double zoom, double height)
{
    for (const SilenceInterval& i : list)
        if (PointInRect(point, CloseRect(i, zoom, height)))
            return i;
    return {-1, -1};
}

bool MoveEdge(List& list, int edge, int t)
{
    if (edge < 0 || static_cast<size_t>(edge / 2) >= list.size())
        return false;
    SilenceInterval& i = list[edge / 2];
    // End edge: (100, 50) moved to 80 becomes (100, 0). Start edge: moved to 120 it gives (120,
    // 30), moved to 160 the empty (150, 0).
    if (edge % 2) {
        i.second = Start(i) < t ? t - Start(i) : 0;
    } else {
        const int rest = End(i) - t;
        i = rest > 0 ? SilenceInterval{t, rest} : SilenceInterval{End(i), 0};
    }
    return true;
}

int EdgePosition(const List& list, int edge)
{
    // Expects an edge EdgeAt gave for the list as it stands.
    const SilenceInterval& i = list[edge / 2];
    return edge % 2 ? End(i) : Start(i);
}

QRectF EdgeRect(int t, double zoom, double height)
{
    // A strip 5 points wide starting 2 left of the edge's column, over the full height.
    return {double(MsToColumn(t, zoom) - 2), 0.0, 5.0, height};
}

QRectF StartHandleRect(SilenceInterval interval, double zoom, double height)
{
    // With y up, y = height - 9 puts the 6 by 9 handle at the top, just left of the start column;
    // the end handle sits just right of the end column.
    return {double(MsToColumn(Start(interval), zoom) - 6), std::trunc(height - 9), 6.0, 9.0};
}

QRectF EndHandleRect(SilenceInterval interval, double zoom, double height)
{
    return {double(MsToColumn(End(interval), zoom)), std::trunc(height - 9), 6.0, 9.0};
}

QRectF CloseRect(SilenceInterval interval, double zoom, double height)
{
    const int a = MsToColumn(Start(interval), zoom);
    const int e = MsToColumn(End(interval), zoom);
    // A wide silence keeps its button inside its right end; a narrow one
    // gets it centred.
    const int x = e - a > 12 ? e - 13 : a + (e - a) / 2 - 6;
    return {double(x), std::trunc(height - 25), 13.0, 12.0};
}

QRectF FillRect(SilenceInterval interval, double zoom, double height)
{
    // The width comes from the length alone, not from the two end columns.
    return {double(MsToColumn(Start(interval), zoom)), 0.0, double(MsToColumn(interval.second, zoom)), height};
}

} // namespace SilenceIntervals
