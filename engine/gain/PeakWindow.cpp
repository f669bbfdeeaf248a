#include "engine/gain/PeakWindow.h"

#include <algorithm>
#include <cmath>
#include <functional>
#include <vector>

double PeakHeadroomDb(int lo, int hi)
{
    const int m = std::min(lo, 255 - hi);
    return 20.0 * std::log10(128.0 / (128.0 - m));
}

void PeakWindow::SetWindow(int entries)
{
    if (entries >= 0)
        m_nWindow = entries;
}

void PeakWindow::SetCount(int entries)
{
    if (entries >= 0)
        m_nCount = entries;
}

void PeakWindow::Push(const GraphSample& entry)
{
    // A window of 0 still keeps the newest entry.
    const size_t window = static_cast<size_t>(std::max(m_nWindow, 1));
    if (!m_Entries.empty() && m_Entries.size() >= window)
        m_Entries.pop_front();
    m_Entries.push_back(entry);
}

GraphSample PeakWindow::GetLevel() const
{
    // The highest i in 255..129 that at least m_nCount maximums reach is the
    // m_nCount-th largest maximum when that is 129 or more; likewise the
    // lowest k in 0..127 for the minimums.
    GraphSample level;
    level.m_nMin = 128;
    level.m_nMax = 128;
    if (m_nCount <= 0) {
        level.m_nMin = 0;
        level.m_nMax = 255;
        return level;
    }
    const size_t count = static_cast<size_t>(m_nCount);
    if (m_Entries.size() < count)
        return level;
    std::vector<uint8_t> values(m_Entries.size());
    std::transform(m_Entries.begin(), m_Entries.end(), values.begin(), [](const GraphSample& s) { return s.m_nMax; });
    std::nth_element(values.begin(), values.begin() + (count - 1), values.end(), std::greater<>());
    if (values[count - 1] >= 129)
        level.m_nMax = values[count - 1];
    std::transform(m_Entries.begin(), m_Entries.end(), values.begin(), [](const GraphSample& s) { return s.m_nMin; });
    std::nth_element(values.begin(), values.begin() + (count - 1), values.end());
    if (values[count - 1] <= 127)
        level.m_nMin = values[count - 1];
    return level;
}
