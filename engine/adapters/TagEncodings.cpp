/*
 * Converts tag text between wide strings and Windows-1251, ISO-8859-1 and UTF-16 bytes. Both
 * one-byte encoders go through EncodeOneByteEach, which builds the bytes apart and hands them over
 * only when every character had a byte, so a failed call leaves the output empty. Windows-1251
 * uses one high-half table both ways: decoding by index, encoding by a linear search of it. The
 * UTF-16 readers share DecodeUtf16, which joins surrogate pairs; the writer splits code points
 * above U+FFFF into pairs and ends with a zero unit.
 */
#include "engine/adapters/TagEncodings.h"

#include <array>
#include <cstdint>

namespace {

// Windows-1251, bytes 0x80 to 0xFF; 0 marks the one undefined byte (0x98).
constexpr std::array<char32_t, 128> kCp1251High = {
    0x0402, 0x0403, 0x201A, 0x0453, 0x201E, 0x2026, 0x2020, 0x2021, // 0x80
    0x20AC, 0x2030, 0x0409, 0x2039, 0x040A, 0x040C, 0x040B, 0x040F, // 0x88
    0x0452, 0x2018, 0x2019, 0x201C, 0x201D, 0x2022, 0x2013, 0x2014, // 0x90
    0x0000, 0x2122, 0x0459, 0x203A, 0x045A, 0x045C, 0x045B, 0x045F, // 0x98
    0x00A0, 0x040E, 0x045E, 0x0408, 0x00A4, 0x0490, 0x00A6, 0x00A7, // 0xA0
    0x0401, 0x00A9, 0x0404, 0x00AB, 0x00AC, 0x00AD, 0x00AE, 0x0407, // 0xA8
    0x00B0, 0x00B1, 0x0406, 0x0456, 0x0491, 0x00B5, 0x00B6, 0x00B7, // 0xB0
    0x0451, 0x2116, 0x0454, 0x00BB, 0x0458, 0x0405, 0x0455, 0x0457, // 0xB8
    0x0410, 0x0411, 0x0412, 0x0413, 0x0414, 0x0415, 0x0416, 0x0417, // 0xC0: А..
    0x0418, 0x0419, 0x041A, 0x041B, 0x041C, 0x041D, 0x041E, 0x041F, 0x0420, 0x0421, 0x0422, 0x0423,
    0x0424, 0x0425, 0x0426, 0x0427, 0x0428, 0x0429, 0x042A, 0x042B, 0x042C, 0x042D, 0x042E, 0x042F,
    0x0430, 0x0431, 0x0432, 0x0433, 0x0434, 0x0435, 0x0436, 0x0437, // 0xE0: а..
    0x0438, 0x0439, 0x043A, 0x043B, 0x043C, 0x043D, 0x043E, 0x043F, 0x0440, 0x0441, 0x0442, 0x0443,
    0x0444, 0x0445, 0x0446, 0x0447, 0x0448, 0x0449, 0x044A, 0x044B, 0x044C, 0x044D, 0x044E, 0x044F,
};

bool IsCodePoint(uint32_t c)
{
    // A Unicode scalar value: at most 0x10FFFF and outside the surrogate range, so both 0xD800 and
    // 0x110000 fail.
    return c <= 0x10FFFF && (c < 0xD800 || c > 0xDFFF);
}

std::wstring DecodeUtf16(const unsigned char* bytes, size_t count, bool bigEndian)
{
    std::wstring out;
    // An odd last byte makes no unit: 5 bytes give 2 units.
    const size_t units = count / 2;
    auto unitAt = [&](size_t i) -> uint32_t {
        const uint32_t a = bytes[2 * i];
        const uint32_t b = bytes[2 * i + 1];
        // Little-endian puts the low byte first: 0x41 0x00 reads as 0x0041.
        return bigEndian ? (a << 8) | b : (b << 8) | a;
    };
    for (size_t i = 0; i < units; ++i) {
        const uint32_t u = unitAt(i);
        if (u == 0)
            break;
        // A high surrogate is paired only with a low one that follows within the count; e.g.
        // 0xD83D then 0xDE00 gives 0x10000 + (0x3D << 10) + 0x200 = 0x1F600.
        if (u >= 0xD800 && u <= 0xDBFF && i + 1 < units) {
            const uint32_t low = unitAt(i + 1);
            if (low >= 0xDC00 && low <= 0xDFFF) {
                out += static_cast<wchar_t>(0x10000 + ((u - 0xD800) << 10) + (low - 0xDC00));
                ++i;
                continue;
            }
        }
        // Any lone surrogate, including a high one as the last unit, becomes U+FFFD.
        out += static_cast<wchar_t>(u >= 0xD800 && u <= 0xDFFF ? 0xFFFD : u);
    }
    return out;
}

} // namespace

std::wstring Cp1251ToWString(const std::string& bytes)
{
    std::wstring out;
    out.reserve(bytes.size());
    for (char ch : bytes) {
        const unsigned char b = static_cast<unsigned char>(ch);
        if (b == 0)
            break;
        if (b < 0x80) {
            out += static_cast<wchar_t>(b);
            continue;
        }
        // Table index 0 is byte 0x80.
        const char32_t c = kCp1251High[b - 0x80];
        if (c != 0)
            out += static_cast<wchar_t>(c);
    }
    return out;
}

namespace {

// One byte a character, up to the first NUL; false when `byteOf` has no
// byte (-1) for a character, and `out` is then empty.
template <class ByteOf>
bool EncodeOneByteEach(const std::wstring& text, std::string* out, ByteOf byteOf)
{
    out->clear();
    std::string bytes;
    bytes.reserve(text.size());
    for (wchar_t wc : text) {
        const uint32_t c = static_cast<uint32_t>(wc);
        if (c == 0)
            break;
        const int b = byteOf(c);
        if (b < 0)
            return false;
        bytes += static_cast<char>(b);
    }
    *out = std::move(bytes);
    return true;
}

} // namespace

bool WStringToCp1251(const std::wstring& text, std::string* out)
{
    return EncodeOneByteEach(text, out, [](uint32_t c) {
        if (c < 0x80)
            return static_cast<int>(c);
        // The zero entry never matches, since `c` is nonzero and at least 0x80 here.
        for (size_t i = 0; i < kCp1251High.size(); ++i)
            if (kCp1251High[i] == c)
                return static_cast<int>(0x80 + i);
        return -1;
    });
}

bool WStringToLatin1(const std::wstring& text, std::string* out)
{
    // ISO-8859-1 bytes equal the code points 0 to 0xFF, so the character value is the byte.
    return EncodeOneByteEach(text, out, [](uint32_t c) { return c <= 0xFF ? static_cast<int>(c) : -1; });
}

std::wstring Utf16BEToWString(const unsigned char* bytes, size_t count)
{
    return DecodeUtf16(bytes, count, true);
}

std::wstring Utf16LEToWString(const unsigned char* bytes, size_t count)
{
    return DecodeUtf16(bytes, count, false);
}

std::vector<unsigned char> WStringToUtf16BE(const std::wstring& text)
{
    std::vector<unsigned char> out;
    // Two bytes per unit plus two for the terminator; characters above U+FFFF need four bytes and
    // grow the vector past this.
    out.reserve(text.size() * 2 + 2);
    auto put = [&out](uint32_t unit) {
        out.push_back(static_cast<unsigned char>(unit >> 8));
        out.push_back(static_cast<unsigned char>(unit & 0xFF));
    };
    for (wchar_t wc : text) {
        uint32_t c = static_cast<uint32_t>(wc);
        if (c == 0)
            break;
        if (!IsCodePoint(c))
            c = 0xFFFD;
        // E.g. U+1F600: minus 0x10000 is 0xF600, high unit 0xD800 + 0x3D = 0xD83D, low unit 0xDC00
        // + 0x200 = 0xDE00.
        if (c >= 0x10000) {
            c -= 0x10000;
            put(0xD800 + (c >> 10));
            put(0xDC00 + (c & 0x3FF));
        } else {
            put(c);
        }
    }
    // Written even for empty text, which then gives just two zero bytes.
    put(0);
    return out;
}
