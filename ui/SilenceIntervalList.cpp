/*
 * Keeps silences as (start ms, length ms) pairs for the silence view. It adds, removes and merges
 * them, and maps points to an interval's edges or close button. Edges are numbered as EdgeAt
 * returns them, and MoveEdge and EdgePosition take those numbers. Columns come from truncating ms
 * / zoom, and every hit rect is built from those columns.
 */
#include "ui/SilenceIntervalList.h"

#include <algorithm>
#include <cmath>

namespace {

// zoom is ms per column: 1250 ms at zoom 10 is column 125.
int Col(double ms, double zoom)
{
    return static_cast<int>(ms / zoom);
}

int Start(const SilenceInterval& i)
{
    return i.first;
}

int End(const SilenceInterval& i)
{
    return i.first + i.second;
}

} // namespace

void SilenceIntervalList::Add(SilenceInterval interval)
{
    // Removing first leaves a single copy of an equal pair, now at the end.
    Remove(interval);
    m_Intervals.push_back(interval);
}

bool SilenceIntervalList::Remove(SilenceInterval interval)
{
    const auto it = std::find(m_Intervals.begin(), m_Intervals.end(), interval);
    if (it == m_Intervals.end())
        return false;
    m_Intervals.erase(it);
    return true;
}

void SilenceIntervalList::RemoveEmpty()
{
    std::erase_if(m_Intervals, [](const SilenceInterval& i) { return i.second == 0; });
}

void SilenceIntervalList::Merge()
{
    // Each join shrinks the list by one, so this ends.
    bool joined = true;
    while (joined) {
        joined = false;
        for (size_t q = 0; q < m_Intervals.size() && !joined; ++q) {
            for (size_t r = 0; r < m_Intervals.size(); ++r) {
                const SilenceInterval& a = m_Intervals[r];
                const SilenceInterval& b = m_Intervals[q];
                // r swallows q when r starts strictly earlier and q starts no later than r's end,
                // so touching intervals join: (0,100) and (100,50) give (0,150). The result takes
                // q's slot and r is erased; the scan restarts because the erase shifts the
                // indices.
                if (Start(a) < Start(b) && Start(b) <= End(a)) {
                    m_Intervals[q] = {Start(a), std::max(End(a), End(b)) - Start(a)};
                    m_Intervals.erase(m_Intervals.begin() + static_cast<std::ptrdiff_t>(r));
                    joined = true;
                    break;
                }
            }
        }
    }
    // Intervals with the same start never join, and neither is strictly inside the other, so both
    // stay.
    for (size_t i = 0; i < m_Intervals.size();) {
        if (Inside(m_Intervals[i]))
            m_Intervals.erase(m_Intervals.begin() + static_cast<std::ptrdiff_t>(i));
        else
            ++i;
    }
}

bool SilenceIntervalList::Inside(SilenceInterval interval) const
{
    return std::any_of(m_Intervals.begin(), m_Intervals.end(), [&](const SilenceInterval& o) {
        return Start(o) < Start(interval) && End(interval) < End(o);
    });
}

bool SilenceIntervalList::IsSilence(int column, double zoom) const
{
    return std::any_of(m_Intervals.begin(), m_Intervals.end(), [&](const SilenceInterval& i) {
        // Strict on both sides, so an interval's own end columns are not silence, and one spanning
        // a single column has none.
        return Col(Start(i), zoom) < column && column < Col(End(i), zoom);
    });
}

int SilenceIntervalList::EdgeAt(double x, double y, double zoom, double height) const
{
    for (int n = 0; n < Count(); ++n) {
        const SilenceInterval& i = m_Intervals[n];
        // The edge strip is 5 columns wide around the edge. The start handle lies left of the
        // start column and the end handle right of the end column. Because the start is tried
        // first, overlapping hits go to the start.
        if (EdgeRect(Start(i), zoom, height).Contains(x, y) ||
            StartHandleRect(i, zoom, height).Contains(x, y))
            return 2 * n;
        if (EdgeRect(End(i), zoom, height).Contains(x, y) ||
            EndHandleRect(i, zoom, height).Contains(x, y))
            return 2 * n + 1;
    }
    return -1;
}

SilenceInterval SilenceIntervalList::FindByCloseButton(double x, double y, double zoom,
                                                       double height) const
{
    for (const SilenceInterval& i : m_Intervals)
        if (CloseRect(i, zoom, height).Contains(x, y))
            return i;
    // (-1,-1) cannot equal a stored interval, so callers can tell that nothing was hit.
    return {-1, -1};
}

int SilenceIntervalList::EdgePosition(int edge) const
{
    const SilenceInterval& i = m_Intervals[edge / 2];
    // An odd number is an end edge, an even one a start edge.
    return edge % 2 ? End(i) : Start(i);
}

bool SilenceIntervalList::MoveEdge(int edge, int t)
{
    if (edge < 0 || edge / 2 >= Count())
        return false;
    SilenceInterval& i = m_Intervals[edge / 2];
    if (edge % 2) {
        // Dragging the end to or before the start keeps the start with length 0: (1000,500) with
        // its end moved to 900 becomes (1000,0).
        i.second = Start(i) < t ? t - Start(i) : 0;
    } else {
        const int rest = End(i) - t;
        // Dragging the start keeps the end fixed. (1000,500) with its start at 800 becomes
        // (800,700); with its start at 1600 it becomes (1500,0).
        i = rest > 0 ? SilenceInterval{t, rest} : SilenceInterval{End(i), 0};
    }
    return true;
}

HitRect SilenceIntervalList::EdgeRect(int t, double zoom, double height)
{
    // From two columns left of the edge to two right of it, over the full height.
    return {double(Col(t, zoom) - 2), 0.0, 5.0, height};
}

HitRect SilenceIntervalList::StartHandleRect(SilenceInterval interval, double zoom, double height)
{
    return {double(Col(Start(interval), zoom) - 6), std::trunc(height - 9), 6.0, 9.0};
}

HitRect SilenceIntervalList::EndHandleRect(SilenceInterval interval, double zoom, double height)
{
    return {double(Col(End(interval), zoom)), std::trunc(height - 9), 6.0, 9.0};
}

HitRect SilenceIntervalList::CloseRect(SilenceInterval interval, double zoom, double height)
{
    const int a = Col(Start(interval), zoom);
    const int e = Col(End(interval), zoom);
    // A wide silence keeps its button inside its right end; a narrow one
    // gets it centred.
    const int x = e - a > 12 ? e - 13 : a + (e - a) / 2 - 6;
    return {double(x), std::trunc(height - 25), 13.0, 12.0};
}

HitRect SilenceIntervalList::FillRect(SilenceInterval interval, double zoom, double height)
{
    // The width comes from the length alone, not from the two end columns.
    return {double(Col(Start(interval), zoom)), 0.0, double(Col(interval.second, zoom)), height};
}
