#pragma once

#include "engine/adapters/mp4/Mp4File.h"
#include "engine/formats/mp4/AacLocator.h"

#include <cstdint>
#include <string>
#include <vector>

// An MPEG-4 file opened for modification of its stored samples in place:
// the sample tables come from the box layer; a patch is a positioned write
// of one or two bytes, or of the span of a run of patches.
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
    // The same for each patch in turn (m_nValue the value to write), reading
    // and writing the bytes of neighbouring patches together. False at the
    // first patch ModifySampleByte would refuse or on a read or write error.
    bool ModifySampleBytes(size_t track, const std::vector<GainNode>& patches);

private:
    // Where the patch's bytes lie in the file, and how many there are.
    bool Locate(size_t track, uint32_t sampleId, uint32_t byteOffset, uint8_t bits, int64_t* at, size_t* width) const;
    static void Patch(uint8_t* bytes, uint8_t value, uint8_t bits);

    Mp4File m_File;
    // A plain descriptor: positioned reads and writes of two bytes, where a
    // stream would refill its buffer at every seek.
    int m_nFd = -1;
};
