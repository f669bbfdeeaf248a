#pragma once

#include "ui/HitRect.h"

#include <utility>
#include <vector>

// A silence: start and length in ms.
using SilenceInterval = std::pair<int, int>;

// The silences shown in silence mode, in the order the detector delivered
// them and the user added them (unsorted). Edges are numbered 2n (start of
// interval n) and 2n + 1 (its end). Geometry is in view coordinates for a
// view of the given height at `zoom` ms per column.
class SilenceIntervalList {
public:
    const std::vector<SilenceInterval>& Intervals() const { return m_Intervals; }
    void Set(const std::vector<SilenceInterval>& intervals) { m_Intervals = intervals; }
    void Clear() { m_Intervals.clear(); }
    bool Empty() const { return m_Intervals.empty(); }
    int Count() const { return static_cast<int>(m_Intervals.size()); }

    // Appends, after removing an interval equal to it.
    void Add(SilenceInterval interval);
    // Erases the first equal interval; false when there is none.
    bool Remove(SilenceInterval interval);
    void RemoveEmpty();
    // Joins overlapping and touching intervals (two with the same start
    // never join), then erases those strictly inside another. The list
    // stays unsorted.
    void Merge();

    // Strictly inside some interval of the list (both ends strict).
    bool Inside(SilenceInterval interval) const;
    // The column lies strictly between an interval's first and last column.
    bool IsSilence(int column, double zoom) const;

    // The edge under the point, or -1. Intervals are tried in list order;
    // within one, the start edge and its handle come before the end edge
    // and its handle.
    int EdgeAt(double x, double y, double zoom, double height) const;
    // The first interval whose close button holds the point; (-1, -1) when
    // none.
    SilenceInterval FindByCloseButton(double x, double y, double zoom, double height) const;
    // The ms position of an edge; the edge must exist.
    int EdgePosition(int edge) const;
    // Moves an edge to t ms. An edge dragged onto or past the other one
    // leaves an empty interval where the other edge is. False, with no
    // change, for an edge of an interval that is gone.
    bool MoveEdge(int edge, int t);

    static HitRect EdgeRect(int t, double zoom, double height);
    static HitRect StartHandleRect(SilenceInterval interval, double zoom, double height);
    static HitRect EndHandleRect(SilenceInterval interval, double zoom, double height);
    static HitRect CloseRect(SilenceInterval interval, double zoom, double height);
    static HitRect FillRect(SilenceInterval interval, double zoom, double height);

private:
    std::vector<SilenceInterval> m_Intervals;
};
