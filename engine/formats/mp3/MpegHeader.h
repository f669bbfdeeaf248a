#pragma once

#include <cstdint>

// The facts of a 32-bit MPEG audio frame header, read in one place. From
// bit 31 down:
//
//   AAAAAAAA AAABBCCD EEEEFFGH IIJJKLMM
//   A sync            11 bits, all set
//   B version          2  3 MPEG-1, 2 MPEG-2, 1 reserved, 0 MPEG-2.5
//   C layer            2  1 Layer III, 2 Layer II, 3 Layer I, 0 reserved
//   D protection       1  0: a CRC-16 follows the header (bytes 4-5)
//   E bitrate index    4  0 free format, 15 invalid
//   F sample rate      2  3 reserved
//   G padding          1  one more slot
//   H private          1
//   I channel mode     2  0 stereo, 1 joint stereo, 2 dual channel, 3 mono
//   J mode extension   2
//   K copyright, L original, M emphasis (2)
//
// Layer III side information follows the header and its CRC: 17 bytes for
// MPEG-1 mono, 32 for MPEG-1 with two channels, 9 and 17 for MPEG-2 and
// 2.5; its first 9 (MPEG-1) or 8 bits are main_data_begin.
namespace MpegHeader {

// Sync, version, layer and sample rate: equal in every frame of one stream.
constexpr uint32_t kStreamMask = 0xFFFE0C00u;

constexpr bool HasSync(uint32_t v) { return v >= 0xFFE00000u; }

constexpr int VersionBits(uint32_t v) { return static_cast<int>((v >> 19) & 3); }
constexpr int LayerBits(uint32_t v) { return static_cast<int>((v >> 17) & 3); }
constexpr bool IsMpeg1(uint32_t v) { return VersionBits(v) == 3; }
constexpr bool IsLayer3(uint32_t v) { return LayerBits(v) == 1; }
constexpr bool HasCrc(uint32_t v) { return ((v >> 16) & 1) == 0; }
constexpr int BitrateIndex(uint32_t v) { return static_cast<int>((v >> 12) & 0xF); }
constexpr int SampleRateIndex(uint32_t v) { return static_cast<int>((v >> 10) & 3); }
constexpr int Padding(uint32_t v) { return static_cast<int>((v >> 9) & 1); }
constexpr int ChannelMode(uint32_t v) { return static_cast<int>((v >> 6) & 3); }
constexpr bool IsMono(uint32_t v) { return ChannelMode(v) == 3; }

// Bytes of Layer III side information.
constexpr int SideInfoLength(bool mpeg1, bool mono) { return mpeg1 ? (mono ? 17 : 32) : (mono ? 9 : 17); }
constexpr int SideInfoLength(uint32_t v) { return SideInfoLength(IsMpeg1(v), IsMono(v)); }
// Where the side information starts: behind the header and its CRC. Its
// first bits are main_data_begin.
constexpr int MainDataBeginOffset(uint32_t v) { return HasCrc(v) ? 6 : 4; }
// Header, CRC and side information: where the frame's main data starts.
constexpr int SideInfoEnd(uint32_t v) { return MainDataBeginOffset(v) + SideInfoLength(v); }
// main_data_begin from the side information's first two bytes.
constexpr int MainDataBegin(uint32_t v, uint8_t first, uint8_t second)
{
    const int value = (first << 8) | second;
    return IsMpeg1(v) ? value >> 7 : value >> 8;
}

// The header with another bitrate index and no padding.
constexpr uint32_t WithBitrateIndex(uint32_t v, uint32_t index) { return (v & ~0xF200u) | (index << 12); }

// The frame CRC-16 (polynomial 0x8005, from 0xFFFF) over header bytes 2 and
// 3 and the side information, bytes 6 up to `sideInfoEnd`.
constexpr uint16_t FrameCrc(const uint8_t* frame, int sideInfoEnd)
{
    uint16_t crc = 0xFFFF;
    auto feed = [&crc](uint8_t byte) {
        for (int bit = 7; bit >= 0; --bit) {
            const bool feedback = (((crc >> 15) ^ (byte >> bit)) & 1) != 0;
            crc = static_cast<uint16_t>(crc << 1);
            if (feedback)
                crc ^= 0x8005;
        }
    };
    feed(frame[2]);
    feed(frame[3]);
    for (int i = 6; i < sideInfoEnd; ++i)
        feed(frame[i]);
    return crc;
}

} // namespace MpegHeader
