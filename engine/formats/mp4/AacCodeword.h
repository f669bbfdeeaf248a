#pragma once

#include <cstdint>

// One Huffman codeword: its bits, right-aligned, and how many there are.
struct AacCodeword {
    uint32_t m_nCode;
    uint8_t m_nLength;
};
