/*
 * Lays out the fixed 44-byte PCM header, little-endian, from channels, rate, bit depth and data
 * size.
 */
#include "engine/formats/wav/WavHeader.h"

#include "engine/Bytes.h"

#include <cstring>

std::array<uint8_t, WavHeader::kSize> WavHeader::Bytes() const
{
    // Computed in 64 bits before dividing. For example, stereo 16-bit at 44100 Hz gives 176400
    // bytes a second and a block align of 4.
    const int64_t byteRate = static_cast<int64_t>(m_nChannels) * m_nSampleRate * m_nBitsPerSample / 8;
    std::array<uint8_t, kSize> h{};
    std::memcpy(&h[0], "RIFF", 4);
    WriteLE32(&h[4], m_nDataBytes + 36);
    std::memcpy(&h[8], "WAVEfmt ", 8);
    WriteLE32(&h[16], 16);
    WriteLE16(&h[20], 1); // PCM
    WriteLE16(&h[22], static_cast<uint16_t>(m_nChannels));
    WriteLE32(&h[24], m_nSampleRate);
    WriteLE32(&h[28], static_cast<uint32_t>(byteRate));
    WriteLE16(&h[32], static_cast<uint16_t>((m_nBitsPerSample * m_nChannels) >> 3)); // block align
    WriteLE16(&h[34], static_cast<uint16_t>(m_nBitsPerSample));
    std::memcpy(&h[36], "data", 4);
    WriteLE32(&h[40], m_nDataBytes);
    return h;
}
