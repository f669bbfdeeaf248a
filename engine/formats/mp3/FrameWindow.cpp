/*
 * Helpers for a window of file bytes and for one Layer III frame's side information. The window
 * functions check the range with InWindow, then turn a file offset into a window index; they
 * return false or -1 when the bytes are missing. The side-information functions get bit positions
 * from the frame's own header through LayoutOf. They then read or write big-endian bit fields with
 * GetBits and PutBits, editing the frame in place.
 */
#include "engine/formats/mp3/FrameWindow.h"

#include "engine/Bytes.h"
#include "engine/formats/mp3/CMP3Info.h"
#include "engine/formats/mp3/MpegHeader.h"

#include <cstring>

bool InWindow(int offset, int count, int windowBytes, int windowStart)
{
    // The sum is widened to 64 bits so that an offset near INT_MAX plus a count cannot wrap around
    // and pass the check.
    return offset >= windowStart && count >= 0 && int64_t(offset) + count <= int64_t(windowStart) + windowBytes;
}

bool CopyFromWindow(int offset, uint8_t* dest, int count, const uint8_t* window, int windowBytes, int windowStart)
{
    if (!dest || !window || !InWindow(offset, count, windowBytes, windowStart))
        return false;
    // A count of 0 inside the window succeeds and copies nothing.
    if (count > 0)
        std::memcpy(dest, window + (offset - windowStart), count);
    return true;
}

bool HasCrc(int offset, const uint8_t* window, int windowBytes, int windowStart)
{
    if (!window || !InWindow(offset, 2, windowBytes, windowStart))
        return false;
    return MpegHeader::HasCrcByte(window[offset - windowStart + 1]);
}

int GetMainDataBegin(int offset, const uint8_t* window, int windowBytes, int windowStart)
{
    // Eight bytes cover the 4-byte header, a possible 2-byte CRC and the 2 bytes that hold
    // main_data_begin.
    if (!window || !InWindow(offset, 8, windowBytes, windowStart))
        return -1;
    const uint8_t* p = window + (offset - windowStart);
    const uint32_t v = ReadBE32(p);
    const int at = MpegHeader::MainDataBeginOffset(v);
    return MpegHeader::MainDataBegin(v, p[at], p[at + 1]);
}

int GetSideInfoEnd(int offset, CMP3Info* info, const uint8_t* window, int windowBytes, int windowStart)
{
    // Each frame's own header decides: a stream may change its mode.
    if (window && InWindow(offset, 4, windowBytes, windowStart)) {
        const uint32_t v = ReadBE32(window + (offset - windowStart));
        if (MpegHeader::VersionId(v) != 0)
            return MpegHeader::SideInfoEnd(v);
    }
    // Without a readable header this falls back to the scanner's facts, or to 36 (MPEG-1, two
    // channels) with no scanner; 2 is added when the CRC flag byte can be read and says so.
    int size = info ? CMP3Info::SideInfoSize(info->m_nVersionId, info->m_nMode) : 36;
    return size + (HasCrc(offset, window, windowBytes, windowStart) ? 2 : 0);
}

uint16_t ComputeFrameCrc(const uint8_t* frame, int sideInfoEnd)
{
    return MpegHeader::FrameCrc(frame, sideInfoEnd);
}

namespace {

// Where the side information's fields lie, in bits from its first byte.
struct SideInfoLayout {
    int m_nSideStart = 4; // bytes: behind the header and CRC
    bool m_bMpeg1 = true;
    int m_nChannels = 2;
    int m_nGranules = 2;
    int m_nScfsi = 0;      // first scfsi bit (MPEG-1)
    int m_nFirstField = 0; // part2_3_length of granule 0, channel 0
    // MPEG-1 uses 59 bits; MPEG-2 and 2.5 use 63, because scalefac_compress grows from 4 to 9
    // bits.
    int m_nFieldStep = 59; // bits of one granule and channel
    int m_nCompressBits = 4;
};

SideInfoLayout LayoutOf(const uint8_t* frame)
{
    const uint32_t v = ReadBE32(frame);
    SideInfoLayout l;
    l.m_nSideStart = MpegHeader::MainDataBeginOffset(v);
    l.m_bMpeg1 = MpegHeader::IsMpeg1(v);
    l.m_nChannels = MpegHeader::IsMono(v) ? 1 : 2;
    const bool mono = l.m_nChannels == 1;
    if (l.m_bMpeg1) {
        // MPEG-1 stereo: 9 bits of main_data_begin plus 3 private bits put scfsi at bit 12, and
        // the 4 bits of each of 2 channels put the first field at bit 20. Mono gives 14 and 18.
        l.m_nScfsi = 9 + (mono ? 5 : 3);
        l.m_nFirstField = l.m_nScfsi + 4 * l.m_nChannels;
    } else {
        l.m_nGranules = 1;
        // Here main_data_begin has 8 bits, followed by 1 private bit (mono) or 2; there is no
        // scfsi.
        l.m_nFirstField = 8 + (mono ? 1 : 2);
        l.m_nFieldStep = 63;
        l.m_nCompressBits = 9;
    }
    return l;
}

uint32_t GetBits(const uint8_t* p, int bit, int count)
{
    uint32_t v = 0;
    // Bit 0 is the top bit of byte 0.
    for (int i = 0; i < count; ++i, ++bit)
        v = (v << 1) | ((p[bit >> 3] >> (7 - (bit & 7))) & 1u);
    return v;
}

void PutBits(uint8_t* p, int bit, int count, uint32_t v)
{
    // Only the low `count` bits of v are written; higher bits are dropped.
    for (int i = count - 1; i >= 0; --i, ++bit) {
        const uint8_t mask = static_cast<uint8_t>(0x80 >> (bit & 7));
        if ((v >> i) & 1u)
            p[bit >> 3] |= mask;
        else
            p[bit >> 3] &= static_cast<uint8_t>(~mask);
    }
}

} // namespace

int GetMainDataSize(const uint8_t* frame)
{
    const SideInfoLayout l = LayoutOf(frame);
    const uint8_t* side = frame + l.m_nSideStart;
    int bits = 0;
    // MPEG-1 stereo sums 4 fields, 2 granules times 2 channels.
    for (int g = 0; g < l.m_nGranules * l.m_nChannels; ++g)
        bits += static_cast<int>(GetBits(side, l.m_nFirstField + g * l.m_nFieldStep, 12));
    // The sum is rounded up to whole bytes: 4001 bits gives 501.
    return (bits + 7) / 8;
}

void SetMainDataBegin(uint8_t* frame, int mainDataBegin)
{
    const SideInfoLayout l = LayoutOf(frame);
    PutBits(frame + l.m_nSideStart, 0, l.m_bMpeg1 ? 9 : 8, static_cast<uint32_t>(mainDataBegin));
}

void SilenceGranules(uint8_t* frame)
{
    const SideInfoLayout l = LayoutOf(frame);
    uint8_t* side = frame + l.m_nSideStart;
    if (l.m_bMpeg1)
        PutBits(side, l.m_nScfsi, 4 * l.m_nChannels, 0);
    for (int g = 0; g < l.m_nGranules * l.m_nChannels; ++g) {
        const int at = l.m_nFirstField + g * l.m_nFieldStep;
        PutBits(side, at, 12, 0);                     // part2_3_length
        PutBits(side, at + 12, 9, 0);                 // big_values
        // The offset 29 skips 12 bits of part2_3_length, 9 of big_values and 8 of global_gain.
        PutBits(side, at + 29, l.m_nCompressBits, 0); // scalefac_compress
    }
}
