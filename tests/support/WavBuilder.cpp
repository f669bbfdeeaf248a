/*
 * Builds RIFF/WAVE bytes field by field from a WavLayout, so tests can make both canonical and
 * malformed files. Negative override fields fall back to values derived from the format. Extra
 * chunks go through PutChunk, which pads odd bodies. The RIFF size is patched in last, but before
 * any truncation. The sample encoders turn typed samples into the little-endian bytes that go into
 * m_Data.
 */
#include "tests/support/WavBuilder.h"

#include "tests/support/TestSupport.h"

#include <bit>

namespace {

void Put16(std::vector<unsigned char>* b, uint32_t v)
{
    b->push_back(static_cast<unsigned char>(v));
    b->push_back(static_cast<unsigned char>(v >> 8));
}

void Put32(std::vector<unsigned char>* b, uint32_t v)
{
    Put16(b, v & 0xFFFF);
    Put16(b, v >> 16);
}

// Ids shorter than four characters are padded with spaces; longer ones are cut to four.
void PutId(std::vector<unsigned char>* b, const std::string& id)
{
    for (size_t i = 0; i < 4; ++i)
        b->push_back(static_cast<unsigned char>(i < id.size() ? id[i] : ' '));
}

void PutChunk(std::vector<unsigned char>* b, const RiffChunk& c)
{
    PutId(b, c.m_sId);
    // The size field counts the unpadded body, and the pad byte follows it.
    Put32(b, static_cast<uint32_t>(c.m_Bytes.size()));
    b->insert(b->end(), c.m_Bytes.begin(), c.m_Bytes.end());
    if (c.m_Bytes.size() % 2)
        b->push_back(0);
}

} // namespace

std::vector<unsigned char> BuildWav(const WavLayout& l)
{
    std::vector<unsigned char> b;
    PutId(&b, "RIFF");
    Put32(&b, 0); // set below
    PutId(&b, "WAVE");
    PutId(&b, "fmt ");
    Put32(&b, l.m_nFmtSize);
    const size_t fmtStart = b.size();
    Put16(&b, l.m_nTag);
    Put16(&b, l.m_nChannels);
    Put32(&b, l.m_nRate);
    // Computed in 64 bits; with the defaults it is 2 x 44100 x 16 / 8 = 176400.
    const uint64_t byteRate = uint64_t(l.m_nChannels) * l.m_nRate * l.m_nBits / 8;
    Put32(&b, static_cast<uint32_t>(l.m_nByteRate >= 0 ? uint64_t(l.m_nByteRate) : byteRate));
    Put16(&b, static_cast<uint32_t>(l.m_nBlockAlign >= 0 ? l.m_nBlockAlign : l.m_nChannels * l.m_nBits / 8));
    Put16(&b, static_cast<uint32_t>(l.m_nBitsField >= 0 ? l.m_nBitsField : l.m_nBits));
    // cbSize is 0 for an 18-byte fmt, and 22 for 40 or more: the extension bytes that follow are 2
    // + 4 + 16.
    if (l.m_nFmtSize >= 18)
        Put16(&b, l.m_nFmtSize >= 40 ? 22 : 0);
    if (l.m_nFmtSize >= 40) {
        Put16(&b, l.m_nBits); // valid bits
        Put32(&b, 0);         // channel mask
        Put16(&b, l.m_nSubFormat);
        const unsigned char guidTail[14] = {0x00, 0x00, 0x00, 0x00, 0x10, 0x00, 0x80,
                                            0x00, 0x00, 0xAA, 0x00, 0x38, 0x9B, 0x71};
        b.insert(b.end(), guidTail, guidTail + 14);
    }
    // Zero-fills up to the declared size; when m_nFmtSize is below 16 nothing is added, and the
    // field then counts fewer bytes than were written.
    while (b.size() < fmtStart + l.m_nFmtSize)
        b.push_back(0);
    if (l.m_nFmtSize % 2)
        b.push_back(0);
    for (const RiffChunk& c : l.m_Before)
        PutChunk(&b, c);
    PutId(&b, "data");
    Put32(&b, static_cast<uint32_t>(l.m_nDataSizeField >= 0 ? uint64_t(l.m_nDataSizeField) : l.m_Data.size()));
    b.insert(b.end(), l.m_Data.begin(), l.m_Data.end());
    // Odd-sized data gets its pad byte only when chunks follow, so a file that ends in the data
    // chunk has none.
    if (l.m_Data.size() % 2 && !l.m_After.empty())
        b.push_back(0);
    for (const RiffChunk& c : l.m_After)
        PutChunk(&b, c);
    // Counts everything after the RIFF id and size field: 36 for the default header with empty
    // data.
    const uint32_t riff = static_cast<uint32_t>(b.size() - 8);
    for (int i = 0; i < 4; ++i)
        b[4 + i] = static_cast<unsigned char>(riff >> (8 * i));
    // Cut after the RIFF size is set, so a truncated file still declares its full length; a value
    // at or past the size changes nothing.
    if (l.m_nTruncateTo >= 0 && static_cast<size_t>(l.m_nTruncateTo) < b.size())
        b.resize(static_cast<size_t>(l.m_nTruncateTo));
    return b;
}

bool WriteWav(const std::string& path, const WavLayout& layout)
{
    return WriteFileBytes(path, BuildWav(layout));
}

RiffChunk ListComment(const std::string& text)
{
    // The body is INFO, then an ICMT subchunk with the text and a terminating zero. For "ab" that
    // gives a 3-byte ICMT body, one pad byte and a 16-byte LIST body.
    RiffChunk c{"LIST", {}};
    PutId(&c.m_Bytes, "INFO");
    RiffChunk comment{"ICMT", std::vector<unsigned char>(text.begin(), text.end())};
    comment.m_Bytes.push_back(0);
    PutChunk(&c.m_Bytes, comment);
    return c;
}

namespace {

// The low `width` bytes of each value, little-endian.
template <typename T, typename ToBits>
std::vector<unsigned char> LittleEndian(const std::vector<T>& samples, int width, ToBits toBits)
{
    std::vector<unsigned char> b;
    b.reserve(samples.size() * static_cast<size_t>(width));
    for (const T& s : samples) {
        const uint32_t v = toBits(s);
        // Width 3 keeps the low three bytes, so -1 gives FF FF FF.
        for (int i = 0; i < width; ++i)
            b.push_back(static_cast<unsigned char>(v >> (8 * i)));
    }
    return b;
}

uint32_t Bits(int32_t s)
{
    return static_cast<uint32_t>(s);
}

} // namespace

std::vector<unsigned char> Pcm16(const std::vector<int16_t>& samples)
{
    return LittleEndian(samples, 2, [](int16_t s) { return static_cast<uint32_t>(static_cast<uint16_t>(s)); });
}

std::vector<unsigned char> Pcm24(const std::vector<int32_t>& samples)
{
    return LittleEndian(samples, 3, Bits);
}

std::vector<unsigned char> Pcm32(const std::vector<int32_t>& samples)
{
    return LittleEndian(samples, 4, Bits);
}

std::vector<unsigned char> Float32(const std::vector<float>& samples)
{
    return LittleEndian(samples, 4, [](float f) { return std::bit_cast<uint32_t>(f); });
}

int16_t Sample16(const std::vector<unsigned char>& bytes, size_t offset)
{
    // offset counts bytes, not samples, and at() throws past the end. The int16_t conversion
    // wraps, so bytes FF FF give -1.
    return static_cast<int16_t>(bytes.at(offset) | (bytes.at(offset + 1) << 8));
}
