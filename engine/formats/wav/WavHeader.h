#pragma once

#include <array>
#include <cstddef>
#include <cstdint>

// The 44-byte header of plain PCM output: the RIFF chunk, a 16-byte fmt
// chunk with format tag 1, and the data chunk's header. Written by the WAV
// parts and joins and by the silent WAV clips.
struct WavHeader {
    static constexpr size_t kSize = 44;

    uint32_t m_nChannels = 1;
    uint32_t m_nSampleRate = 8000;
    uint32_t m_nBitsPerSample = 8;
    uint32_t m_nDataBytes = 0; // the RIFF size is 36 more

    std::array<uint8_t, kSize> Bytes() const;
};
