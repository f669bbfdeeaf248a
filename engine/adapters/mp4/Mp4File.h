#pragma once

#include "engine/adapters/mp4/Mp4SampleTable.h"

#include <cstdint>
#include <string>
#include <vector>

// A four-character box type as a big-endian number.
constexpr uint32_t Fourcc(const char (&s)[5])
{
    return (uint32_t(uint8_t(s[0])) << 24) | (uint32_t(uint8_t(s[1])) << 16) | (uint32_t(uint8_t(s[2])) << 8)
           | uint32_t(uint8_t(s[3]));
}

// One box of the file: its header and payload lie in [m_nOffset, m_nOffset + m_nSize).
struct Mp4Box {
    uint32_t m_nType = 0;
    uint64_t m_nOffset = 0;
    uint64_t m_nHeaderSize = 0; // 8, or 16 with a 64-bit size
    uint64_t m_nSize = 0;       // header included
};

// One track of the movie, as far as the sample tables and the audio
// configuration go.
struct Mp4Track {
    uint32_t m_nTrackId = 0;              // tkhd
    uint32_t m_nHandler = 0;              // hdlr handler type: 'soun', 'vide', 'text'...
    uint32_t m_nSampleEntry = 0;          // type of the first stsd entry: 'mp4a', 'alac'...
    uint8_t m_nObjectType = 0;            // esds objectTypeIndication; 0 without an esds
    std::vector<uint8_t> m_DecoderConfig; // esds DecoderSpecificInfo (the AudioSpecificConfig)
    Mp4SampleTable m_Samples;             // in sample order
    bool m_bCo64 = false;                 // chunk offsets are 64-bit
    uint64_t m_nChunkOffsetTable = 0;     // file offset of the first chunk offset entry
    std::vector<uint64_t> m_ChunkOffsets;
};

// The box layout and the sample tables of an MPEG-4 file, read and checked
// as a whole when it opens: every box lies inside its parent and the file,
// every table's entries inside its box, and every sample of every track is
// mapped once into an mdat payload. A fragmented file (a top-level moof) is
// refused, as is anything that does not hold exactly one moov, and a file
// whose sample tables would take more than kMaxTableBytesPerMdatByte bytes of
// memory for each byte of its mdat payloads (beyond kTableBytesAllowance).
class Mp4File {
public:
    Mp4File() = default;
    ~Mp4File();
    Mp4File(const Mp4File&) = delete;
    Mp4File& operator=(const Mp4File&) = delete;

    static constexpr uint64_t kMaxTableBytesPerMdatByte = 16;
    static constexpr uint64_t kTableBytesAllowance = 64 * 1024;

    // False, with a reason for GetError(), when the file cannot be read or
    // does not pass the checks above.
    bool Open(const std::wstring& path);
    void Close();

    const std::wstring& GetPath() const { return m_sPath; }
    uint64_t GetFileSize() const { return m_nFileSize; }
    const std::vector<Mp4Box>& GetTopBoxes() const { return m_TopBoxes; }
    // The index of the moov box in GetTopBoxes().
    size_t GetMoovIndex() const { return m_nMoov; }
    const std::vector<Mp4Track>& GetTracks() const { return m_Tracks; }
    const std::string& GetError() const { return m_sError; }

    // The bytes of sample `index` (0-based) of the track into `bytes`; false
    // when they cannot be read whole.
    bool ReadSample(size_t track, size_t index, std::vector<uint8_t>* bytes);

private:
    bool Fail(const std::string& why);
    bool ReadAt(uint64_t offset, uint8_t* data, uint64_t size) const;
    bool ReadTopBoxes();
    bool ParseMoov(const std::vector<uint8_t>& moov);
    bool ParseTrack(const uint8_t* data, uint64_t size, Mp4Track* track);
    bool ParseStbl(const uint8_t* data, uint64_t size, Mp4Track* track);
    bool ParseStsd(const uint8_t* data, uint64_t size, Mp4Track* track);
    bool ParseEsds(const uint8_t* data, uint64_t size, Mp4Track* track);
    // `fixed` above 0: `count` samples of that size; else one size each in `sizes`.
    bool MapSamples(Mp4Track* track, uint32_t fixed, uint64_t count, const std::vector<uint32_t>& sizes,
                    const std::vector<uint32_t>& stsc);
    bool DoOpen(const std::wstring& path);

    std::wstring m_sPath;
    // Positioned reads: a stream would refill its buffer at every sample.
    int m_nFd = -1;
    uint64_t m_nFileSize = 0;
    std::vector<Mp4Box> m_TopBoxes;
    size_t m_nMoov = 0;
    std::vector<Mp4Track> m_Tracks;
    std::string m_sError;
    uint64_t m_nMdatBytes = 0;  // all mdat payloads
    uint64_t m_nTableBytes = 0; // the sample tables' memory so far
    // While moov is parsed: its bytes and their offset in the file.
    const uint8_t* m_pMoovData = nullptr;
    uint64_t m_nMoovBase = 0;
};
