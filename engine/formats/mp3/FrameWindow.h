#pragma once

#include <cstdint>

class CMP3Info;

// One listed frame: its index, its offset and its bytes up to the next header.
struct FrameRange {
    int m_nIndex = 0;
    int m_nOffset = 0;
    int m_nLength = 0;
};

// Frame layout helpers over a window of file bytes [windowStart,
// windowStart + windowBytes).
// True when the window holds the `count` bytes of the file at `offset`.
bool InWindow(int offset, int count, int windowBytes, int windowStart);
// main_data_begin of the frame at `offset`; -1 when the window lacks its first 8 bytes.
int GetMainDataBegin(int offset, const uint8_t* window, int windowBytes, int windowStart);
// Header, CRC and side information of the frame at `offset`, sized from its
// own header (the scanner's facts when the window lacks it).
int GetSideInfoEnd(int offset, CMP3Info* info, const uint8_t* window, int windowBytes, int windowStart);
bool CopyFromWindow(int offset, uint8_t* dest, int count, const uint8_t* window, int windowBytes, int windowStart);
bool HasCrc(int offset, const uint8_t* window, int windowBytes, int windowStart);
// The frame CRC-16 (polynomial 0x8005, start 0xFFFF) over header bytes 2-3
// and the side information, for a frame whose first `sideInfoEnd` bytes are given.
uint16_t ComputeFrameCrc(const uint8_t* frame, int sideInfoEnd);

// Layer III side information of a frame whose header (and CRC) and side
// information are given, read from its own header's version, mode and
// protection bit.
// Bytes of the frame's main data: its granules' part2_3_length summed, in
// whole bytes.
int GetMainDataSize(const uint8_t* frame);
// Sets main_data_begin (9 bits in MPEG-1, 8 in MPEG-2 and 2.5).
void SetMainDataBegin(uint8_t* frame, int mainDataBegin);
// Makes every granule silent: part2_3_length, big_values and
// scalefac_compress 0 (and MPEG-1's scfsi), so the frame reads no main data.
void SilenceGranules(uint8_t* frame);
