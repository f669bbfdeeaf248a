/*
 * Converts between the engine's wide strings and UTF-8 by hand, one code point per wide unit, and
 * routes file system paths through that UTF-8 form. The two strict conversions return an empty
 * string for the whole input as soon as one unit or byte sequence is invalid, and both stop at the
 * first zero, so an embedded U+0000 cuts the result short. WidenChars and NarrowChars work byte by
 * byte, never fail and do not decode UTF-8. ToPath and FromPath wrap the strict pair, so an
 * invalid unit gives an empty path or an empty string.
 */
#include "engine/StringConv.h"

namespace {

// Rejects values above U+10FFFF and the surrogate range D800 to DFFF, none of which has a UTF-8
// encoding.
bool IsCodePoint(uint32_t c)
{
    return c <= 0x10FFFF && (c < 0xD800 || c > 0xDFFF);
}

} // namespace

std::string WStringToUtf8(const std::wstring& w)
{
    std::string out;
    out.reserve(w.size());
    for (wchar_t wc : w) {
        const uint32_t c = static_cast<uint32_t>(wc);
        if (c == 0)
            break;
        if (!IsCodePoint(c))
            return {};
        // The value picks the byte count; for example U+00E9 is below 0x800, so it becomes 0xC0 |
        // (0xE9 >> 6) = 0xC3 followed by 0x80 | (0xE9 & 0x3F) = 0xA9.
        if (c < 0x80) {
            out += static_cast<char>(c);
        } else if (c < 0x800) {
            out += static_cast<char>(0xC0 | (c >> 6));
            out += static_cast<char>(0x80 | (c & 0x3F));
        } else if (c < 0x10000) {
            out += static_cast<char>(0xE0 | (c >> 12));
            out += static_cast<char>(0x80 | ((c >> 6) & 0x3F));
            out += static_cast<char>(0x80 | (c & 0x3F));
        } else {
            // Only 0x10000 to 0x10FFFF reach this branch, so c >> 18 is at most 4 and fits the
            // lead byte's three payload bits.
            out += static_cast<char>(0xF0 | (c >> 18));
            out += static_cast<char>(0x80 | ((c >> 12) & 0x3F));
            out += static_cast<char>(0x80 | ((c >> 6) & 0x3F));
            out += static_cast<char>(0x80 | (c & 0x3F));
        }
    }
    return out;
}

std::wstring Utf8ToWString(const std::string& u)
{
    std::wstring out;
    out.reserve(u.size());
    const size_t n = u.size();
    size_t i = 0;
    while (i < n) {
        const unsigned char b0 = static_cast<unsigned char>(u[i]);
        if (b0 == 0)
            break;
        uint32_t c = 0;
        size_t len = 0;
        uint32_t min = 0;
        // The lead byte fixes the sequence length and its payload bits, while min is the smallest
        // value that length may carry; stray continuation bytes (10xxxxxx) and bytes from 0xF8 up
        // fall to the final else.
        if (b0 < 0x80) {
            c = b0;
            len = 1;
        } else if ((b0 & 0xE0) == 0xC0) {
            c = b0 & 0x1F;
            len = 2;
            min = 0x80;
        } else if ((b0 & 0xF0) == 0xE0) {
            c = b0 & 0x0F;
            len = 3;
            min = 0x800;
        } else if ((b0 & 0xF8) == 0xF0) {
            c = b0 & 0x07;
            len = 4;
            min = 0x10000;
        } else {
            return {};
        }
        // A sequence cut off by the end of the input fails the whole string.
        if (i + len > n)
            return {};
        for (size_t k = 1; k < len; ++k) {
            const unsigned char b = static_cast<unsigned char>(u[i + k]);
            if ((b & 0xC0) != 0x80)
                return {};
            c = (c << 6) | (b & 0x3F);
        }
        // Overlong forms, encoded surrogates and values past U+10FFFF are invalid.
        if (c < min || !IsCodePoint(c))
            return {};
        out += static_cast<wchar_t>(c);
        i += len;
    }
    return out;
}

std::wstring WidenChars(const std::string& n)
{
    std::wstring out;
    out.reserve(n.size());
    for (char ch : n)
        out += static_cast<wchar_t>(static_cast<signed char>(ch));
    return out;
}

std::string NarrowChars(const std::wstring& w)
{
    std::string out;
    out.reserve(w.size());
    for (wchar_t wc : w)
        out += static_cast<char>(static_cast<uint32_t>(wc) & 0xFF);
    return out;
}

boost::filesystem::path ToPath(const std::wstring& w)
{
    return boost::filesystem::path(WStringToUtf8(w));
}

std::wstring FromPath(const boost::filesystem::path& p)
{
    return Utf8ToWString(p.string());
}
