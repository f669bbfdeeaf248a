#include "engine/adapters/Id3v2Frames.h"

#include "engine/StringConv.h"
#include "engine/adapters/TagEncodings.h"

#include <boost/filesystem/fstream.hpp>
#include <boost/filesystem/operations.hpp>

#include <algorithm>
#include <cstdint>

namespace {

constexpr size_t kHeaderSize = 10;
constexpr size_t kMaxChars = 1024;

// Text encodings of the encoding byte.
constexpr int kLatin1 = 0;
constexpr int kUtf16Bom = 1;
constexpr int kUtf16BE = 2;
constexpr int kUtf8 = 3;

bool ReadSyncSafe(const unsigned char* p, size_t* out)
{
    size_t v = 0;
    for (int i = 0; i < 4; ++i) {
        if (p[i] & 0x80)
            return false;
        v = (v << 7) | p[i];
    }
    *out = v;
    return true;
}

size_t ReadBE32(const unsigned char* p)
{
    return (size_t(p[0]) << 24) | (size_t(p[1]) << 16) | (size_t(p[2]) << 8) | size_t(p[3]);
}

// Unsynchronisation inserts a zero after every 0xFF; take them out again.
std::vector<unsigned char> Resync(const std::vector<unsigned char>& in)
{
    std::vector<unsigned char> out;
    out.reserve(in.size());
    for (size_t i = 0; i < in.size(); ++i) {
        out.push_back(in[i]);
        if (in[i] == 0xFF && i + 1 < in.size() && in[i + 1] == 0)
            ++i;
    }
    return out;
}

bool IsFrameIdChar(unsigned char c)
{
    return (c >= 'A' && c <= 'Z') || (c >= '0' && c <= '9');
}

bool IsWide(int encoding)
{
    return encoding == kUtf16Bom || encoding == kUtf16BE;
}

// Offset just past the terminator of the string that starts at `from`, or
// the end when it has none.
size_t SkipString(const std::vector<unsigned char>& body, size_t from, int encoding)
{
    if (IsWide(encoding)) {
        for (size_t i = from; i + 1 < body.size(); i += 2)
            if (body[i] == 0 && body[i + 1] == 0)
                return i + 2;
        return body.size();
    }
    for (size_t i = from; i < body.size(); ++i)
        if (body[i] == 0)
            return i + 1;
    return body.size();
}

std::wstring DecodeString(const std::vector<unsigned char>& body, size_t from, int encoding)
{
    if (from >= body.size())
        return {};
    const unsigned char* p = body.data() + from;
    size_t n = body.size() - from;
    std::wstring text;
    switch (encoding) {
    case kLatin1: {
        // Eight-bit text is taken as Windows-1251, as it is written.
        const std::string bytes(reinterpret_cast<const char*>(p), std::min(n, kMaxChars));
        text = Cp1251ToWString(bytes);
        break;
    }
    case kUtf16Bom:
        if (n >= 2 && p[0] == 0xFF && p[1] == 0xFE) {
            text = Utf16LEToWString(p + 2, std::min(n - 2, 2 * kMaxChars));
            break;
        }
        if (n >= 2 && p[0] == 0xFE && p[1] == 0xFF) {
            p += 2;
            n -= 2;
        }
        text = Utf16BEToWString(p, std::min(n, 2 * kMaxChars));
        break;
    case kUtf16BE:
        text = Utf16BEToWString(p, std::min(n, 2 * kMaxChars));
        break;
    case kUtf8: {
        const size_t len = std::find(p, p + n, 0) - p;
        text = Utf8ToWString(std::string(reinterpret_cast<const char*>(p), len));
        break;
    }
    default:
        return {};
    }
    if (text.size() > kMaxChars)
        text.resize(kMaxChars);
    return text;
}

// Walks the frames of one tag body (what follows its 10-byte header) the way
// id3lib 3.8.3 does: from its first byte (an extended header is not
// skipped) while a frame starts with a nonzero byte. It reads frames of
// ID3v2.2 and ID3v2.3 only. False at a frame it must not parse: compressed
// or encrypted, an ID3v2.2 compressed-frames container, or running past the tag.
bool FramesAreSafeForId3lib(int major, unsigned char flags, std::vector<unsigned char> data)
{
    if (major != 2 && major != 3)
        return true;
    if (flags & 0x80)
        data = Resync(data);
    const size_t headerSize = major == 2 ? 6 : kHeaderSize;
    size_t pos = 0;
    while (pos < data.size() && data[pos] != 0) {
        if (data.size() - pos < headerSize)
            return false;
        const unsigned char* h = data.data() + pos;
        size_t frameSize = 0;
        if (major == 2) {
            if (h[0] == 'C' && h[1] == 'D' && h[2] == 'M')
                return false;
            frameSize = (size_t(h[3]) << 16) | (size_t(h[4]) << 8) | size_t(h[5]);
        } else {
            if (h[9] & 0xC0)
                return false;
            frameSize = ReadBE32(h + 4);
        }
        pos += headerSize;
        if (frameSize > data.size() - pos)
            return false;
        pos += frameSize;
    }
    return true;
}

} // namespace

bool Id3v2Frames::IsSafeForId3lib(const std::wstring& path, size_t* size)
{
    *size = 0;
    boost::system::error_code ec;
    const uintmax_t fileSize = boost::filesystem::file_size(ToPath(path), ec);
    boost::filesystem::ifstream in(ToPath(path), std::ios::binary);
    if (ec || !in)
        return true;
    bool safe = true;
    uintmax_t pos = 0;
    for (;;) {
        unsigned char h[kHeaderSize];
        in.seekg(static_cast<std::streamoff>(pos));
        in.read(reinterpret_cast<char*>(h), kHeaderSize);
        if (in.gcount() != static_cast<std::streamsize>(kHeaderSize) || h[0] != 'I' || h[1] != 'D'
            || h[2] != '3')
            break;
        size_t body = 0;
        const bool syncSafe = ReadSyncSafe(&h[6], &body);
        if (!syncSafe) // sized as the frame scanner sizes it
            body = (size_t(h[6] & 0x7F) << 21) | (size_t(h[7] & 0x7F) << 14)
                   | (size_t(h[8] & 0x7F) << 7) | size_t(h[9] & 0x7F);
        const bool footer = h[3] == 4 && (h[5] & 0x10);
        const uintmax_t end = pos + kHeaderSize + body + (footer ? kHeaderSize : 0);
        *size = static_cast<size_t>(end);
        if (!syncSafe || end > fileSize)
            return false;
        std::vector<unsigned char> data(body);
        in.read(reinterpret_cast<char*>(data.data()), static_cast<std::streamsize>(body));
        if (in.gcount() != static_cast<std::streamsize>(body))
            return false;
        // Go on to the end of the run: a rewrite replaces all of it.
        safe = FramesAreSafeForId3lib(h[3], h[5], std::move(data)) && safe;
        pos = end;
    }
    return safe;
}

bool Id3v2Frames::Read(const std::wstring& path)
{
    m_nMajor = 0;
    m_Frames.clear();
    boost::filesystem::ifstream in(ToPath(path), std::ios::binary);
    if (!in)
        return false;
    std::vector<unsigned char> bytes(kHeaderSize);
    in.read(reinterpret_cast<char*>(bytes.data()), kHeaderSize);
    if (in.gcount() != static_cast<std::streamsize>(kHeaderSize))
        return false;
    size_t size = 0;
    if (bytes[0] != 'I' || bytes[1] != 'D' || bytes[2] != '3' || !ReadSyncSafe(&bytes[6], &size))
        return false;
    bytes.resize(kHeaderSize + size);
    in.read(reinterpret_cast<char*>(bytes.data() + kHeaderSize), static_cast<std::streamsize>(size));
    bytes.resize(kHeaderSize + static_cast<size_t>(in.gcount()));
    return Parse(bytes);
}

bool Id3v2Frames::Parse(const std::vector<unsigned char>& bytes)
{
    m_nMajor = 0;
    m_Frames.clear();
    size_t size = 0;
    if (bytes.size() < kHeaderSize || bytes[0] != 'I' || bytes[1] != 'D' || bytes[2] != '3'
        || !ReadSyncSafe(&bytes[6], &size))
        return false;
    const int major = bytes[3];
    if (major != 3 && major != 4)
        return false;
    const unsigned char flags = bytes[5];
    const size_t end = std::min(bytes.size(), kHeaderSize + size);
    std::vector<unsigned char> data(bytes.begin() + kHeaderSize, bytes.begin() + end);
    const bool unsyncAll = (flags & 0x80) != 0;
    // In ID3v2.3 unsynchronisation covers the whole tag, in ID3v2.4 each frame.
    if (major == 3 && unsyncAll)
        data = Resync(data);

    size_t pos = 0;
    if (flags & 0x40) {
        if (data.size() < 4)
            return false;
        size_t ext = 0;
        if (major == 3)
            ext = 4 + ReadBE32(data.data());
        else if (!ReadSyncSafe(data.data(), &ext))
            return false;
        if (ext > data.size())
            return false;
        pos = ext;
    }

    m_nMajor = major;
    while (data.size() - pos >= kHeaderSize) {
        const unsigned char* h = data.data() + pos;
        if (!IsFrameIdChar(h[0]) || !IsFrameIdChar(h[1]) || !IsFrameIdChar(h[2]) || !IsFrameIdChar(h[3]))
            break; // padding
        size_t frameSize = 0;
        if (major == 3)
            frameSize = ReadBE32(h + 4);
        else if (!ReadSyncSafe(h + 4, &frameSize))
            break;
        const unsigned char format = h[9];
        pos += kHeaderSize;
        if (frameSize > data.size() - pos)
            break;
        Frame frame;
        frame.m_sId.assign(reinterpret_cast<const char*>(h), 4);
        frame.m_Body.assign(data.begin() + pos, data.begin() + pos + frameSize);
        pos += frameSize;

        size_t skip = 0;
        bool resync = false;
        if (major == 3) {
            if (format & 0xC0) // compressed or encrypted
                continue;
            if (format & 0x20) // group id
                skip = 1;
        } else {
            if (format & 0x0C) // compressed or encrypted
                continue;
            if (format & 0x40) // group id
                skip += 1;
            if (format & 0x01) // data length indicator
                skip += 4;
            resync = unsyncAll || (format & 0x02);
        }
        if (skip > frame.m_Body.size())
            continue;
        frame.m_Body.erase(frame.m_Body.begin(), frame.m_Body.begin() + skip);
        if (resync)
            frame.m_Body = Resync(frame.m_Body);
        m_Frames.push_back(std::move(frame));
    }
    return true;
}

const Id3v2Frames::Frame* Id3v2Frames::Find(const std::string& id) const
{
    const Frame* first = nullptr;
    for (const Frame& f : m_Frames) {
        if (f.m_sId != id)
            continue;
        if (id != "COMM" || HasEmptyDescription(f))
            return &f;
        if (!first)
            first = &f;
    }
    if (!first && id == "TYER" && m_nMajor == 4)
        return Find("TDRC");
    return first;
}

bool Id3v2Frames::HasEmptyDescription(const Frame& frame)
{
    const std::vector<unsigned char>& b = frame.m_Body;
    if (b.empty())
        return true;
    const int encoding = b[0];
    const size_t from = frame.m_sId == "COMM" ? 4 : 1;
    return DecodeString(b, from, encoding).empty();
}

std::wstring Id3v2Frames::GetText(const Frame& frame)
{
    const std::vector<unsigned char>& b = frame.m_Body;
    if (b.empty())
        return {};
    const int encoding = b[0];
    if (frame.m_sId == "COMM") {
        if (b.size() < 4)
            return {};
        return DecodeString(b, SkipString(b, 4, encoding), encoding);
    }
    if (frame.m_sId == "WXXX")
        return DecodeString(b, SkipString(b, 1, encoding), kLatin1);
    if (frame.m_sId == "TDRC")
        return DecodeString(b, 1, encoding).substr(0, 4);
    if (frame.m_sId[0] == 'T')
        return DecodeString(b, 1, encoding);
    return {};
}
