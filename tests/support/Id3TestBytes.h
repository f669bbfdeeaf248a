#pragma once

// Builders of raw ID3 tag bytes for tests, independent of the code under test.

#include <cstddef>
#include <string>
#include <vector>

namespace id3test {

using Bytes = std::vector<unsigned char>;

inline Bytes B(const std::string& s)
{
    return Bytes(s.begin(), s.end());
}

inline Bytes Cat(std::initializer_list<Bytes> parts)
{
    Bytes out;
    for (const Bytes& p : parts)
        out.insert(out.end(), p.begin(), p.end());
    return out;
}

inline Bytes SyncSafe(size_t n)
{
    return {static_cast<unsigned char>((n >> 21) & 0x7F), static_cast<unsigned char>((n >> 14) & 0x7F),
            static_cast<unsigned char>((n >> 7) & 0x7F), static_cast<unsigned char>(n & 0x7F)};
}

inline Bytes BE32(size_t n)
{
    return {static_cast<unsigned char>(n >> 24), static_cast<unsigned char>(n >> 16),
            static_cast<unsigned char>(n >> 8), static_cast<unsigned char>(n)};
}

// UTF-16 with a little-endian byte-order mark, from UTF-16 units.
inline Bytes Utf16Bom(const std::u16string& s)
{
    Bytes out = {0xFF, 0xFE};
    for (char16_t c : s) {
        out.push_back(static_cast<unsigned char>(c & 0xFF));
        out.push_back(static_cast<unsigned char>(c >> 8));
    }
    return out;
}

inline Bytes Utf16BE(const std::u16string& s)
{
    Bytes out;
    for (char16_t c : s) {
        out.push_back(static_cast<unsigned char>(c >> 8));
        out.push_back(static_cast<unsigned char>(c & 0xFF));
    }
    return out;
}

struct Frame {
    std::string m_sId;
    Bytes m_Body;
    unsigned char m_nFormat = 0; // second flag byte
};

// A text frame body: encoding byte, then the text.
inline Bytes TextBody(int encoding, const Bytes& text)
{
    return Cat({{static_cast<unsigned char>(encoding)}, text});
}

// A tag of the given major version (3 or 4); frame sizes are plain in
// ID3v2.3 and sync-safe in ID3v2.4.
inline Bytes Tag(int major, const std::vector<Frame>& frames, size_t padding = 0, unsigned char flags = 0)
{
    Bytes body;
    for (const Frame& f : frames) {
        const Bytes size = major == 4 ? SyncSafe(f.m_Body.size()) : BE32(f.m_Body.size());
        body = Cat({body, B(f.m_sId), size, {0, f.m_nFormat}, f.m_Body});
    }
    body.resize(body.size() + padding, 0);
    return Cat({B("ID3"), {static_cast<unsigned char>(major), 0, flags}, SyncSafe(body.size()), body});
}

// A 128-byte ID3v1.1 block; fields are raw bytes, cut or zero-padded.
inline Bytes V1(const std::string& title, const std::string& artist, const std::string& album, const std::string& year,
                const std::string& comment = "", int track = 0, int genre = 255)
{
    Bytes out = B("TAG");
    auto put = [&out](const std::string& s, size_t n) {
        for (size_t i = 0; i < n; ++i)
            out.push_back(i < s.size() ? static_cast<unsigned char>(s[i]) : 0);
    };
    put(title, 30);
    put(artist, 30);
    put(album, 30);
    put(year, 4);
    put(comment, 28);
    out.push_back(0);
    out.push_back(static_cast<unsigned char>(track));
    out.push_back(static_cast<unsigned char>(genre));
    return out;
}

} // namespace id3test
