#pragma once

#include <bit>
#include <cstddef>
#include <cstdint>
#include <cstring>

// Reads the bits of one access unit, most significant bit first. Reading
// past the end yields zero bits and is no error in itself; only an empty
// unit puts the reader in error.
class AacBitReader {
public:
    AacBitReader(const uint8_t* data, size_t size) : m_pData(data), m_nBits(uint64_t(size) * 8) {}

    // The next `count` bits (0 to 25) without consuming them.
    uint32_t Peek(int count) const
    {
        if (count == 0)
            return 0;
        const uint64_t byte = m_nPos >> 3;
        uint32_t word = 0;
        if (byte + 4 <= (m_nBits >> 3)) {
            std::memcpy(&word, m_pData + byte, 4);
            if constexpr (std::endian::native == std::endian::little)
                word = __builtin_bswap32(word);
            return (word << (m_nPos & 7)) >> (32 - count);
        }
        for (int i = 0; i < 4; ++i) {
            const uint64_t at = byte + uint64_t(i);
            word = (word << 8) | (at < (m_nBits >> 3) ? m_pData[at] : 0u);
        }
        return (word << (m_nPos & 7)) >> (32 - count);
    }
    // At least the next 57 bits, from the most significant bit down.
    uint64_t PeekWord() const
    {
        const uint64_t byte = m_nPos >> 3;
        uint64_t word = 0;
        if (byte + 8 <= (m_nBits >> 3)) {
            std::memcpy(&word, m_pData + byte, 8);
            if constexpr (std::endian::native == std::endian::little)
                word = __builtin_bswap64(word);
        } else {
            for (int i = 0; i < 8; ++i) {
                const uint64_t at = byte + uint64_t(i);
                word = (word << 8) | (at < (m_nBits >> 3) ? m_pData[at] : 0u);
            }
        }
        return word << (m_nPos & 7);
    }
    uint32_t Read(int count)
    {
        const uint32_t v = Peek(count);
        m_nPos += uint64_t(count);
        return v;
    }
    bool ReadBit() { return Read(1) != 0; }
    void Skip(uint64_t count) { m_nPos += count; }
    // To the next byte boundary, counted from the unit's first byte.
    void ByteAlign() { m_nPos = (m_nPos + 7) & ~uint64_t(7); }

    uint64_t GetPosition() const { return m_nPos; }
    uint64_t GetSizeInBits() const { return m_nBits; }
    bool InError() const { return m_nBits == 0; }

private:
    const uint8_t* m_pData;
    uint64_t m_nBits;
    uint64_t m_nPos = 0;
};
