#pragma once

// An MPEG-4 toolkit for tests that shares no code with the engine: a box
// builder, a box finder over file bytes and the optional ffprobe oracle.

#include <cstdint>
#include <string>
#include <utility>
#include <vector>

using Bytes4 = std::vector<unsigned char>;

// A box of the given type around a payload; `largeSize` writes the 64-bit form.
Bytes4 MakeBox(const char* type, const Bytes4& payload, bool largeSize = false);
// Payload helpers: big-endian fields and concatenation.
Bytes4 Be32(uint32_t v);
Bytes4 Be16(uint16_t v);
Bytes4 Be64(uint64_t v);
Bytes4 Cat(std::initializer_list<Bytes4> parts);

// What a synthetic one-track audio file holds.
struct SyntheticMp4 {
    static constexpr unsigned char DefaultAsc[2] = {0x12, 0x08};
    std::vector<uint32_t> m_SampleSizes;               // stsz entries
    std::vector<std::pair<uint32_t, uint32_t>> m_Stsc; // first chunk, samples per chunk
    std::vector<uint64_t> m_ChunkOffsets;              // empty: computed so the chunks follow each other in mdat
    std::vector<uint32_t> m_ChunksPerRun;              // unused when m_ChunkOffsets is given
    bool m_bCo64 = false;
    bool m_bMoovFirst = false;
    Bytes4 m_Asc = Bytes4(DefaultAsc, DefaultAsc + 2); // AAC LC, 44.1 kHz, mono
    uint32_t m_nStszCountOverride = 0;                 // non-zero: the entry count written instead
    uint32_t m_nStcoCountOverride = 0;
    bool m_bAddMoof = false;
    bool m_bLargeMdat = false; // mdat with a 64-bit size
};

// Builds ftyp, mdat (sample bytes of the sample's index) and moov with one
// sound track; the chunk offsets, when not given, follow the stsc runs.
Bytes4 BuildMp4(const SyntheticMp4& layout);

// A file whose stsz gives each of `samples` samples `sampleSize` bytes,
// `perChunk` to a chunk: ftyp, an mdat of zeros, `freeBoxes` empty free
// boxes, then moov. The bytes before and after the mdat payload; a test
// writes them around a hole of m_nPayload bytes (a sparse file).
struct FixedSizeMp4 {
    Bytes4 m_Head;
    uint64_t m_nPayload = 0;
    Bytes4 m_Tail;
};
FixedSizeMp4 BuildFixedSizeMp4(uint32_t sampleSize, uint32_t samples, uint32_t perChunk, size_t freeBoxes);
bool WriteSparseMp4(const std::string& path, const FixedSizeMp4& file);

// The first box of `type` found by a depth-first walk of the usual
// containers; {offset, size} or {0, 0}.
std::pair<size_t, size_t> FindBox(const Bytes4& file, const std::string& path);

// Runs a shell command and returns its standard output; false when it fails.
bool CaptureCommand(const std::string& command, std::string* output);
// ffprobe's (offset, size) of every packet of the first audio stream.
std::vector<std::pair<uint64_t, uint32_t>> ProbeAudioPackets(const std::string& path);
