#pragma once

#include <cstdint>
#include <string>
#include <vector>

// One RIFF chunk: a four-character id and its bytes (padded to even when
// written).
struct RiffChunk {
    std::string m_sId;
    std::vector<unsigned char> m_Bytes;
};

// Every field of a WAV file that the odd layouts of the tests vary. The
// defaults give a canonical 44-byte header for 16-bit stereo at 44.1 kHz.
struct WavLayout {
    uint16_t m_nTag = 1;
    uint16_t m_nChannels = 2;
    uint32_t m_nRate = 44100;
    uint16_t m_nBits = 16;
    int64_t m_nByteRate = -1;        // -1: channels x rate x bits / 8
    int64_t m_nBlockAlign = -1;      // -1: channels x bits / 8
    int64_t m_nBitsField = -1;       // -1: m_nBits
    uint32_t m_nFmtSize = 16;        // 18 adds a zero cbSize; 40 the extensible fields
    uint16_t m_nSubFormat = 1;       // first two bytes of the extensible GUID
    std::vector<RiffChunk> m_Before; // between fmt and data
    std::vector<unsigned char> m_Data;
    int64_t m_nDataSizeField = -1;  // -1: the data's size
    std::vector<RiffChunk> m_After; // behind the data (a pad byte first when odd)
    int64_t m_nTruncateTo = -1;     // cut the file to this many bytes
};

std::vector<unsigned char> BuildWav(const WavLayout& layout);
bool WriteWav(const std::string& path, const WavLayout& layout);

// A LIST/INFO chunk with one comment text (ICMT).
RiffChunk ListComment(const std::string& text);

// Little-endian sample bytes.
std::vector<unsigned char> Pcm16(const std::vector<int16_t>& samples);
std::vector<unsigned char> Pcm24(const std::vector<int32_t>& samples);
std::vector<unsigned char> Pcm32(const std::vector<int32_t>& samples);
std::vector<unsigned char> Float32(const std::vector<float>& samples);
// Sample i of a frame-interleaved buffer of 16-bit samples.
int16_t Sample16(const std::vector<unsigned char>& bytes, size_t offset);
