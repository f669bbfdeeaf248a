#include "engine/formats/mp3/FrameWindow.h"

#include "engine/Bytes.h"
#include "engine/formats/mp3/CMP3Info.h"

#include <cstring>

bool InWindow(int offset, int count, int windowBytes, int windowStart)
{
    return offset >= windowStart && count >= 0 &&
           int64_t(offset) + count <= int64_t(windowStart) + windowBytes;
}

bool CopyFromWindow(int offset, uint8_t* dest, int count, const uint8_t* window, int windowBytes,
                    int windowStart)
{
    if (!dest || !window || !InWindow(offset, count, windowBytes, windowStart))
        return false;
    if (count > 0)
        std::memcpy(dest, window + (offset - windowStart), count);
    return true;
}

bool HasCrc(int offset, const uint8_t* window, int windowBytes, int windowStart)
{
    if (!window || !InWindow(offset, 2, windowBytes, windowStart))
        return false;
    return (window[offset - windowStart + 1] & 0x01) == 0;
}

int GetMainDataBegin(int offset, const uint8_t* window, int windowBytes, int windowStart)
{
    if (!window || !InWindow(offset, 8, windowBytes, windowStart))
        return -1;
    const uint8_t* p = window + (offset - windowStart);
    int at = (p[1] & 0x01) == 0 ? 6 : 4;
    int value = (p[at] << 8) | p[at + 1];
    bool mpeg1 = (p[1] & 0x08) != 0;
    return mpeg1 ? value >> 7 : value >> 8;
}

int GetSideInfoEnd(int offset, CMP3Info* info, const uint8_t* window, int windowBytes,
                   int windowStart)
{
    // Each frame's own header decides: a stream may change its mode.
    if (window && InWindow(offset, 4, windowBytes, windowStart)) {
        const uint8_t* p = window + (offset - windowStart);
        uint32_t v = ReadBE32(p);
        int version = CMP3Info::VersionOf(v);
        if (version != 0)
            return CMP3Info::SideInfoSize(version, (v >> 6) & 3) + ((p[1] & 0x01) == 0 ? 2 : 0);
    }
    int size = info ? CMP3Info::SideInfoSize(info->m_nVersionId, info->m_nMode) : 36;
    return size + (HasCrc(offset, window, windowBytes, windowStart) ? 2 : 0);
}

uint16_t ComputeFrameCrc(const uint8_t* frame, int sideInfoEnd)
{
    uint32_t crc = 0xFFFF;
    auto feed = [&crc](uint8_t byte) {
        for (int bit = 7; bit >= 0; --bit) {
            bool top = ((crc >> 15) & 1) != (((byte >> bit) & 1) != 0);
            crc = (crc << 1) & 0xFFFF;
            if (top)
                crc ^= 0x8005;
        }
    };
    feed(frame[2]);
    feed(frame[3]);
    for (int i = 6; i < sideInfoEnd; ++i)
        feed(frame[i]);
    return static_cast<uint16_t>(crc);
}
