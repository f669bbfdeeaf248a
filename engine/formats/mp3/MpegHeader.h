#pragma once

#include <array>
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

// Laid out by hand: one accessor or table row a line, beside the picture.
// clang-format off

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
constexpr bool IsCopyright(uint32_t v) { return ((v >> 3) & 1) != 0; }
constexpr bool IsOriginal(uint32_t v) { return ((v >> 2) & 1) != 0; }
constexpr int Emphasis(uint32_t v) { return static_cast<int>(v & 3); }
// The protection bit from the header's second byte alone.
constexpr bool HasCrcByte(uint8_t second) { return (second & 0x01) == 0; }

constexpr bool IsSameStream(uint32_t a, uint32_t b) { return (a & kStreamMask) == (b & kStreamMask); }
// A Layer III header of MPEG-1, 2 or 2.5: every version but the reserved one.
constexpr bool IsLayer3Header(uint32_t v) { return HasSync(v) && IsLayer3(v) && VersionBits(v) != 1; }

// Version id by version bits: 3 MPEG-1, 2 MPEG-2, 1 MPEG-2.5, 0 reserved.
constexpr std::array<int, 4> kVersionIds = {1, 0, 2, 3};
// Layer number by layer bits; 0 reserved.
constexpr std::array<int, 4> kLayers = {0, 3, 2, 1};
constexpr int VersionId(uint32_t v) { return kVersionIds[VersionBits(v)]; }
constexpr int Layer(uint32_t v) { return kLayers[LayerBits(v)]; }

// Bitrates in kbit/s by index 0..15 (0 free format, -1 forbidden).
constexpr std::array<int, 16> kMpeg1Layer1 = {0, 32, 64, 96, 128, 160, 192, 224,
                                              256, 288, 320, 352, 384, 416, 448, -1};
constexpr std::array<int, 16> kMpeg1Layer2 = {0, 32, 48, 56, 64, 80, 96, 112,
                                              128, 160, 192, 224, 256, 320, 384, -1};
constexpr std::array<int, 16> kMpeg1Layer3 = {0, 32, 40, 48, 56, 64, 80, 96,
                                              112, 128, 160, 192, 224, 256, 320, -1};
constexpr std::array<int, 16> kMpeg2Layer1 = {0, 32, 48, 56, 64, 80, 96, 112,
                                              128, 144, 160, 176, 192, 224, 256, -1};
// MPEG-2 and 2.5 share one table for Layers II and III.
constexpr std::array<int, 16> kMpeg2Layer23 = {0, 8, 16, 24, 32, 40, 48, 56,
                                               64, 80, 96, 112, 128, 144, 160, -1};

// Sample rates in Hz by version id and index.
constexpr std::array<std::array<int, 4>, 4> kSampleRates = {{
    {0, 0, 0, 0},             // reserved
    {11025, 12000, 8000, 0},  // MPEG-2.5
    {22050, 24000, 16000, 0}, // MPEG-2
    {44100, 48000, 32000, 0}, // MPEG-1
}};

// kbit/s by version id, layer number and index; 0 free format, -1 index 15
// or an unknown version or layer.
constexpr int BitrateKbps(int versionId, int layer, int index)
{
    if (index < 0 || index > 15)
        return -1;
    if (versionId == 3) {
        switch (layer) {
        case 1: return kMpeg1Layer1[index];
        case 2: return kMpeg1Layer2[index];
        case 3: return kMpeg1Layer3[index];
        default: return -1;
        }
    }
    if (versionId == 1 || versionId == 2) {
        switch (layer) {
        case 1: return kMpeg2Layer1[index];
        case 2:
        case 3: return kMpeg2Layer23[index];
        default: return -1;
        }
    }
    return -1;
}

// Hz by version id and index; 0 for index 3 or version 0.
constexpr int SampleRateHz(int versionId, int index)
{
    if (versionId < 0 || versionId > 3 || index < 0 || index > 3)
        return 0;
    return kSampleRates[versionId][index];
}

// Bytes of a frame; 0 when the bitrate or the sample rate is not usable.
constexpr int FrameBytes(int versionId, int layer, int bitrateKbps, int sampleRate, int padding)
{
    if (bitrateKbps <= 0 || sampleRate <= 0)
        return 0;
    switch (layer) {
    case 3: return (versionId == 3 ? 144000 : 72000) * bitrateKbps / sampleRate + padding;
    case 2: return 144000 * bitrateKbps / sampleRate + padding;
    case 1: return (12000 * bitrateKbps / sampleRate + padding) * 4;
    default: return 0;
    }
}

// The frame length the header gives; 0 when not computable.
constexpr int FrameLength(uint32_t v)
{
    const int version = VersionId(v);
    const int layer = Layer(v);
    return FrameBytes(version, layer, BitrateKbps(version, layer, BitrateIndex(v)),
                      SampleRateHz(version, SampleRateIndex(v)), Padding(v));
}

// Bytes of the header itself, without its CRC.
constexpr int kHeaderBytes = 4;

// Bytes of Layer III side information.
constexpr int SideInfoLength(bool mpeg1, bool mono) { return mpeg1 ? (mono ? 17 : 32) : (mono ? 9 : 17); }
constexpr int SideInfoLength(uint32_t v) { return SideInfoLength(IsMpeg1(v), IsMono(v)); }
// Where the side information starts: behind the header and its CRC. Its
// first bits are main_data_begin.
constexpr int MainDataBeginOffset(uint32_t v) { return HasCrc(v) ? 6 : 4; }
// Header, CRC and side information: where the frame's main data starts.
constexpr int SideInfoEnd(uint32_t v) { return MainDataBeginOffset(v) + SideInfoLength(v); }
// Header, CRC and the longest side information (two channels): a lower
// bound of every frame's body of the version.
constexpr int MaxSideInfoEnd(bool mpeg1) { return 6 + SideInfoLength(mpeg1, false); }
// Where a Xing tag starts: behind the header and the side information,
// with no room left for a CRC.
constexpr int XingTagOffset(bool mpeg1, bool mono) { return kHeaderBytes + SideInfoLength(mpeg1, mono); }
// main_data_begin from the side information's first two bytes.
constexpr int MainDataBegin(uint32_t v, uint8_t first, uint8_t second)
{
    const int value = (first << 8) | second;
    return IsMpeg1(v) ? value >> 7 : value >> 8;
}
// The largest main_data_begin: 9 bits in MPEG-1, 8 in MPEG-2 and 2.5.
constexpr int MaxMainDataBegin(uint32_t v) { return IsMpeg1(v) ? 511 : 255; }

// The header with another bitrate index and no padding.
constexpr uint32_t WithBitrateIndex(uint32_t v, uint32_t index) { return (v & ~0xF200u) | (index << 12); }
// The header with the smallest bitrate (no padding) whose frame holds
// `bytes`; 0 when none does.
constexpr uint32_t SmallestBitrateHolding(uint32_t v, int bytes)
{
    for (uint32_t index = 1; index <= 14; ++index) {
        const uint32_t h = WithBitrateIndex(v, index);
        if (FrameLength(h) >= bytes)
            return h;
    }
    return 0;
}

// One byte into a CRC-16 of polynomial 0x8005, most significant bit first.
constexpr uint16_t CrcUpdate(uint16_t crc, uint8_t byte)
{
    for (int bit = 7; bit >= 0; --bit) {
        const bool feedback = (((crc >> 15) ^ (byte >> bit)) & 1) != 0;
        crc = static_cast<uint16_t>(crc << 1);
        if (feedback)
            crc ^= 0x8005;
    }
    return crc;
}

// The frame CRC-16 (from 0xFFFF) over header bytes 2 and 3 and the side
// information, bytes 6 up to `sideInfoEnd`.
constexpr uint16_t FrameCrc(const uint8_t* frame, int sideInfoEnd)
{
    uint16_t crc = CrcUpdate(0xFFFF, frame[2]);
    crc = CrcUpdate(crc, frame[3]);
    for (int i = 6; i < sideInfoEnd; ++i)
        crc = CrcUpdate(crc, frame[i]);
    return crc;
}
// Stores the frame CRC in bytes 4 and 5.
constexpr void StoreFrameCrc(uint8_t* frame, int sideInfoEnd)
{
    const uint16_t crc = FrameCrc(frame, sideInfoEnd);
    frame[4] = static_cast<uint8_t>(crc >> 8);
    frame[5] = static_cast<uint8_t>(crc & 0xFF);
}

// clang-format on

} // namespace MpegHeader
