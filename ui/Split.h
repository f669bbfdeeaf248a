#pragma once

#include <string>

// One cut line: a position in the document and the texts its part gets
// (from a CUE track; empty for lines placed by hand or by a split mode).
struct Split {
    int m_nPosition = 0; // ms
    std::wstring m_sTitle;
    std::wstring m_sPerformer;
    std::wstring m_sAlbum;
    std::wstring m_sDate;

    // Lines are the same line when they sit at the same place; the texts
    // take no part in it.
    bool operator==(const Split& other) const { return m_nPosition == other.m_nPosition; }
};
