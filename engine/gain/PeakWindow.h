#pragma once

#include "engine/GraphSample.h"

#include <deque>

// The gain in dB that brings the larger of two peaks (absolute minimum lo and
// maximum hi of unsigned 8-bit peak bytes) to full scale: 0 dB when they touch
// 0 or 255, about 42.14 dB for silence (128, 128).
double PeakHeadroomDb(int lo, int hi);

// A sliding window over the latest peak records whose level ignores short
// peaks: a level counts only when at least m_nCount of the kept entries reach it.
class PeakWindow {
public:
    // Negative values are ignored.
    void SetWindow(int entries);
    void SetCount(int entries);
    // Appends the entry, first dropping the oldest one when the window is full.
    void Push(const GraphSample& entry);
    // The robust minimum and maximum of the kept entries; 128 where no level
    // is reached by enough entries. The other fields are 0.
    GraphSample GetLevel() const;

    int GetWindow() const { return m_nWindow; }
    int GetCount() const { return m_nCount; }
    int GetSize() const { return static_cast<int>(m_Entries.size()); }

private:
    int m_nCount = 5;
    int m_nWindow = 10;
    std::deque<GraphSample> m_Entries; // oldest first
};
