#pragma once

#include "ui/HitRect.h"
#include "ui/Split.h"

#include <vector>

// The waveform's cut lines, in the order they were added: unsorted, with
// duplicates. A line at 0 ms (a CUE track at 0:00) stays in the list but is
// never drawn or hit. Geometry is in view coordinates for a view of the
// given height at `zoom` ms per column.
class CutLineList {
public:
    const std::vector<Split>& Lines() const { return m_Lines; }
    bool Empty() const { return m_Lines.empty(); }
    int Count() const { return static_cast<int>(m_Lines.size()); }
    void Clear() { m_Lines.clear(); }

    // Appends a copy; a negative position is ignored (false).
    bool Add(const Split& line);
    // Removes every line at the position; returns how many went.
    int RemoveAt(int positionMs);
    // List index of the first line at the position, -1 when none.
    int FirstIndexAt(int positionMs) const;
    // Puts the line at `index` at a new position, keeping its list place and
    // its texts. False (nothing changes) for a position <= 0 or a line that
    // is gone.
    bool Move(int index, int positionMs);

    // Position of the first line (0 skipped) whose line hit area, or close
    // button, holds the point; -1 when none.
    int Find(double x, double y, double zoom, double height) const;
    int FindByCloseButton(double x, double y, double zoom, double height) const;

    static int Column(int positionMs, double zoom);
    static HitRect LineRect(int positionMs, double zoom, double height);
    static HitRect CloseRect(int positionMs, double zoom, double height);

private:
    std::vector<Split> m_Lines;
};
