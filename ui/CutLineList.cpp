/*
 * Keeps the cut lines in a plain vector and answers edits by position or list index, plus hit
 * tests that map a line's millisecond position to a view column through the zoom. The two Find
 * methods scan in list order and return the first match, so among duplicates the earliest added
 * line wins, and both skip lines at 0 ms. LineRect and CloseRect both start from Column, so the
 * two hit areas stay centred on the same column.
 */
#include "ui/CutLineList.h"

#include <algorithm>

bool CutLineList::Add(const Split& line)
{
    // Position 0 is accepted here, so a track at 0:00 can be stored.
    if (line.m_nPosition < 0)
        return false;
    m_Lines.push_back(line);
    return true;
}

int CutLineList::RemoveAt(int positionMs)
{
    // std::erase_if returns the number removed, 0 when no line matches.
    const auto removed = std::erase_if(
        m_Lines, [positionMs](const Split& s) { return s.m_nPosition == positionMs; });
    return static_cast<int>(removed);
}

int CutLineList::FirstIndexAt(int positionMs) const
{
    for (int i = 0; i < Count(); ++i)
        if (m_Lines[i].m_nPosition == positionMs)
            return i;
    return -1;
}

bool CutLineList::Move(int index, int positionMs)
{
    if (positionMs <= 0 || index < 0 || index >= Count())
        return false;
    m_Lines[index].m_nPosition = positionMs;
    return true;
}

int CutLineList::Find(double x, double y, double zoom, double height) const
{
    for (const Split& s : m_Lines)
        if (s.m_nPosition != 0 && LineRect(s.m_nPosition, zoom, height).Contains(x, y))
            return s.m_nPosition;
    return -1;
}

int CutLineList::FindByCloseButton(double x, double y, double zoom, double height) const
{
    for (const Split& s : m_Lines)
        if (s.m_nPosition != 0 && CloseRect(s.m_nPosition, zoom, height).Contains(x, y))
            return s.m_nPosition;
    return -1;
}

int CutLineList::Column(int positionMs, double zoom)
{
    // Truncates toward zero: 1000 ms at zoom 400 is 2.5, giving column 2.
    return static_cast<int>(positionMs / zoom);
}

HitRect CutLineList::LineRect(int positionMs, double zoom, double height)
{
    // Stops 5 short of the close button, so the button's own row wins.
    const int c = Column(positionMs, zoom);
    // For column 2 this covers x 0 to 5, centred on the column, from the bottom up to height - 17.
    return {double(c - 2), 0.0, 5.0, height - 17.0};
}

HitRect CutLineList::CloseRect(int positionMs, double zoom, double height)
{
    const int c = Column(positionMs, zoom);
    // Eleven wide around the column (c - 5 to c + 6), from height - 12 up to height - 2.
    return {double(c - 5), height - 12.0, 11.0, 10.0};
}
