#pragma once

#include <string>

class AudioFile;
class IProgress;

// The argument record of FileWriter::Save.
struct SaveParams {
    bool m_bUseTemp = false;
    bool m_bWriteTags = false;
    bool m_bReopen = false;
    bool m_bRelease = false;
    int m_nStart = -1;   // ms; negative = the whole document
    int m_nLength = -1;  // ms; 0 or less = the whole document
    std::wstring m_sPath; // empty = the document's own path
};

// Renders a document into one file.
class FileWriter {
public:
    bool Save(AudioFile* document, const SaveParams& params, IProgress* progress);
};
