#pragma once

#include <cstdint>

// One packed peak record: unsigned 8-bit minimum and maximum around 128
// (128 and 128 mean silence), then a 16-bit and an 8-bit field that every
// producer sets to zero. Five bytes, stored without gaps.
struct GraphSample {
    uint8_t m_nMin = 128;
    uint8_t m_nMax = 128;
    uint8_t m_nReserved16[2] = {0, 0};
    uint8_t m_nReserved8 = 0;
};

static_assert(sizeof(GraphSample) == 5, "a peak record is exactly five bytes");
