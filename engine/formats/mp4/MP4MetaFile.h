#pragma once

#include "engine/adapters/mp4/Mp4File.h"

#include <cstdint>
#include <string>

// An MPEG-4 file opened for modification of its stored samples in place:
// the sample tables come from the box layer, each patch is one positioned
// write of one or two bytes.
class MP4MetaFile {
public:
    MP4MetaFile() = default;
    ~MP4MetaFile();
    MP4MetaFile(const MP4MetaFile&) = delete;
    MP4MetaFile& operator=(const MP4MetaFile&) = delete;

    // Reads and checks the tables and opens the file for reading and writing.
    bool Open(const std::wstring& path);
    // Closes the stream; the tables stay readable. False when the written
    // bytes could not be flushed to the file.
    bool Close();
    bool IsOpen() const { return m_nFd >= 0; }
    const Mp4File& GetFile() const { return m_File; }

    // Writes an 8-bit value whose first `bits` bits (0: all 8, on a byte
    // boundary) are the low bits of byte `byteOffset` of sample `sampleId`
    // (1-based) of `track`, and the rest the high bits of the next byte;
    // the other bits of both bytes stay. False when the file is not open,
    // the sample does not exist or the bytes lie outside it.
    bool ModifySampleByte(size_t track, uint32_t sampleId, uint8_t value, uint32_t byteOffset, uint8_t bits);

private:
    Mp4File m_File;
    // A plain descriptor: positioned reads and writes of two bytes, where a
    // stream would refill its buffer at every seek.
    int m_nFd = -1;
};
