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
    AacBitReader(const uint8_t* data, size_t size)
        : m_pData(data)
        , m_nBytes(size)
        , m_nBits(uint64_t(size) * 8)
        , m_nTailStart(size > 8 ? size - 8 : 0)
    {
        if (size > 0)
            std::memcpy(m_Tail, data + m_nTailStart, size - m_nTailStart);
    }

    // The next `count` bits (0 to 25) without consuming them.
    uint32_t Peek(int count) const { return count == 0 ? 0 : uint32_t(PeekWord() >> (64 - count)); }
    // At least the next 57 bits, from the most significant bit down.
    uint64_t PeekWord() const
    {
        const uint64_t byte = m_nPos >> 3;
        uint64_t word = 0;
        // The last bytes come from the copy with zeros after it.
        if (byte + 8 <= m_nBytes)
            std::memcpy(&word, m_pData + byte, 8);
        else if (byte - m_nTailStart <= sizeof(m_Tail) - 8)
            std::memcpy(&word, m_Tail + (byte - m_nTailStart), 8);
        if constexpr (std::endian::native == std::endian::little)
            word = __builtin_bswap64(word);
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
    uint64_t m_nBytes;
    uint64_t m_nBits;
    uint64_t m_nTailStart;
    uint64_t m_nPos = 0;
    uint8_t m_Tail[24] = {}; // the last 8 bytes or fewer, then zeros
};
