#pragma once

#include <cstdint>

// Big-endian fields of file headers (MPEG frame headers, Xing and ID3v2
// sizes, MPEG-4 boxes).
inline uint32_t ReadBE32(const uint8_t* b)
{
    return (uint32_t(b[0]) << 24) | (uint32_t(b[1]) << 16) | (uint32_t(b[2]) << 8) | uint32_t(b[3]);
}

inline void WriteBE32(uint8_t* b, uint32_t v)
{
    b[0] = uint8_t(v >> 24);
    b[1] = uint8_t(v >> 16);
    b[2] = uint8_t(v >> 8);
    b[3] = uint8_t(v);
}

// ID3v2's syncsafe sizes: seven bits a byte; false when a byte has its top
// bit set, as no syncsafe size has.
inline bool ReadSyncSafe32(const uint8_t* b, uint32_t* out)
{
    if ((b[0] | b[1] | b[2] | b[3]) & 0x80)
        return false;
    *out = (uint32_t(b[0]) << 21) | (uint32_t(b[1]) << 14) | (uint32_t(b[2]) << 7) | uint32_t(b[3]);
    return true;
}

// Little-endian fields (RIFF/WAVE chunks).
inline uint16_t ReadLE16(const uint8_t* b)
{
    return static_cast<uint16_t>(b[0] | (b[1] << 8));
}

inline uint32_t ReadLE32(const uint8_t* b)
{
    return uint32_t(b[0]) | (uint32_t(b[1]) << 8) | (uint32_t(b[2]) << 16) | (uint32_t(b[3]) << 24);
}

inline void WriteLE16(uint8_t* b, uint16_t v)
{
    b[0] = uint8_t(v);
    b[1] = uint8_t(v >> 8);
}

inline void WriteLE32(uint8_t* b, uint32_t v)
{
    b[0] = uint8_t(v);
    b[1] = uint8_t(v >> 8);
    b[2] = uint8_t(v >> 16);
    b[3] = uint8_t(v >> 24);
}
