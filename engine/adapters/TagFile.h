#pragma once

#include "engine/DescriptorStream.h"

#include <cstdint>
#include <fstream>
#include <istream>
#include <string>

// One open of a file shared by the tag passes of an open: the ID3v2 run at
// its start, its frames, and the ID3v1 block at its end are all read
// through it. A file that cannot be opened or sized is not open.
class TagFile {
public:
    explicit TagFile(const std::wstring& path);
    // Reads through a descriptor the caller keeps open, sized by it.
    explicit TagFile(int fd);
    TagFile(const TagFile&) = delete;
    TagFile& operator=(const TagFile&) = delete;

    bool IsOpen() const { return m_bOpen; }
    uintmax_t GetSize() const { return m_nSize; }
    // Each pass seeks before it reads.
    std::istream& GetStream() { return *m_pStream; }

private:
    std::ifstream m_File;
    DescriptorStream m_Descriptor;
    std::istream* m_pStream = &m_File;
    uintmax_t m_nSize = 0;
    bool m_bOpen = false;
};
