#pragma once

// Builders for synthetic MPEG audio streams: headers with chosen fields and
// bodies of chosen bytes, written to files for the scanner and controller.

#include <cstdint>
#include <string>
#include <vector>

struct FrameSpec {
    int versionBits = 3;  // 3 MPEG-1, 2 MPEG-2, 0 MPEG-2.5, 1 reserved
    int layerBits = 1;    // 1 Layer III, 2 Layer II, 3 Layer I
    bool crc = false;     // protection bit 0
    int bitrateIndex = 9; // 128 kbit/s for MPEG-1
    int rateIndex = 0;
    int padding = 0;
    int mode = 1; // joint stereo
    bool copyright = false;
    bool original = false;
    int emphasis = 0;
};

inline FrameSpec Mpeg1Stereo()
{
    return FrameSpec{};
}
inline FrameSpec Mpeg1Mono()
{
    FrameSpec s;
    s.mode = 3;
    return s;
}
inline FrameSpec Mpeg2Stereo()
{
    FrameSpec s;
    s.versionBits = 2;
    s.bitrateIndex = 8;
    return s;
}
inline FrameSpec Mpeg2Mono()
{
    FrameSpec s = Mpeg2Stereo();
    s.mode = 3;
    return s;
}
inline FrameSpec Mpeg25Mono()
{
    FrameSpec s;
    s.versionBits = 0;
    s.bitrateIndex = 2;
    s.rateIndex = 2;
    s.mode = 3;
    return s;
}

inline uint32_t HeaderValue(const FrameSpec& s)
{
    return 0xFFE00000u | (uint32_t(s.versionBits) << 19) | (uint32_t(s.layerBits) << 17)
           | (uint32_t(s.crc ? 0 : 1) << 16) | (uint32_t(s.bitrateIndex) << 12) | (uint32_t(s.rateIndex) << 10)
           | (uint32_t(s.padding) << 9) | (uint32_t(s.mode) << 6) | (uint32_t(s.copyright) << 3)
           | (uint32_t(s.original) << 2) | uint32_t(s.emphasis);
}

inline void AppendHeader(std::vector<uint8_t>& out, const FrameSpec& s)
{
    uint32_t v = HeaderValue(s);
    out.push_back(uint8_t(v >> 24));
    out.push_back(uint8_t(v >> 16));
    out.push_back(uint8_t(v >> 8));
    out.push_back(uint8_t(v));
}

// Layer III frame length by the standard's formula; 0 when not defined.
inline int SpecFrameLength(const FrameSpec& s)
{
    static const int mpeg1[16] = {0, 32, 40, 48, 56, 64, 80, 96, 112, 128, 160, 192, 224, 256, 320, -1};
    static const int mpeg2[16] = {0, 8, 16, 24, 32, 40, 48, 56, 64, 80, 96, 112, 128, 144, 160, -1};
    static const int rates[4][3] = {{11025, 12000, 8000}, {0, 0, 0}, {22050, 24000, 16000}, {44100, 48000, 32000}};
    if (s.rateIndex > 2 || s.versionBits == 1)
        return 0;
    int bitrate = (s.versionBits == 3 ? mpeg1 : mpeg2)[s.bitrateIndex];
    if (bitrate <= 0)
        return 0;
    int rate = rates[s.versionBits][s.rateIndex];
    return (s.versionBits == 3 ? 144000 : 72000) * bitrate / rate + s.padding;
}

// A whole frame of `length` bytes (the formula's when 0): header, then `fill`.
inline void AppendFrame(std::vector<uint8_t>& out, const FrameSpec& s, uint8_t fill = 0, int length = 0)
{
    if (length == 0)
        length = SpecFrameLength(s);
    AppendHeader(out, s);
    out.insert(out.end(), size_t(length > 4 ? length - 4 : 0), fill);
}

inline void AppendFrames(std::vector<uint8_t>& out, const FrameSpec& s, int count)
{
    for (int i = 0; i < count; ++i)
        AppendFrame(out, s);
}

// An ID3v2.3 tag header with a syncsafe size and `size` zero bytes behind it.
inline void AppendId3v2(std::vector<uint8_t>& out, int size)
{
    const uint8_t head[] = {'I',
                            'D',
                            '3',
                            3,
                            0,
                            0,
                            uint8_t((size >> 21) & 0x7F),
                            uint8_t((size >> 14) & 0x7F),
                            uint8_t((size >> 7) & 0x7F),
                            uint8_t(size & 0x7F)};
    out.insert(out.end(), head, head + sizeof head);
    out.insert(out.end(), size_t(size), 0);
}

// Writes `text` at byte `at` of the frame that starts at `frameStart`.
inline void PutText(std::vector<uint8_t>& out, size_t frameStart, int at, const std::string& text)
{
    for (size_t i = 0; i < text.size(); ++i)
        out[frameStart + at + i] = uint8_t(text[i]);
}
