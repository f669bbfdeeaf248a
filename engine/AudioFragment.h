#pragma once

class IFormatController;

// One entry of a document's edit list: a time range of an opened source.
struct AudioFragment {
    IFormatController* m_pSource = nullptr;
    int m_nStart = 0;  // ms in the source
    int m_nLength = 0; // ms

    bool operator==(const AudioFragment&) const = default;
};
