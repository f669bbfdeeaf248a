#pragma once

#include <string>

// One part to write: a document range and the texts that override its tags.
struct SplitFragment {
    int m_nStart = 0;  // ms
    int m_nLength = 0; // ms
    std::wstring m_sTitle;
    std::wstring m_sPerformer;
    std::wstring m_sAlbum;
    std::wstring m_sDate;
};
