#include "engine/adapters/Id3v2Frames.h"

#include "engine/Bytes.h"
#include "engine/StringConv.h"
#include "engine/adapters/TagEncodings.h"
#include "engine/adapters/TagFile.h"

#include <algorithm>
#include <limits>
#include <cstdint>
#include <istream>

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
    uint32_t v = 0;
    if (!ReadSyncSafe32(p, &v))
        return false;
    *out = v;
    return true;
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
    case kUtf16BE: text = Utf16BEToWString(p, std::min(n, 2 * kMaxChars)); break;
    case kUtf8: {
        const size_t len = std::find(p, p + n, 0) - p;
        text = Utf8ToWString(std::string(reinterpret_cast<const char*>(p), len));
        break;
    }
    default: return {};
    }
    if (text.size() > kMaxChars)
        text.resize(kMaxChars);
    return text;
}

// The body of one tag (what follows its 10-byte header), from memory or
// read from the file as it is needed, so that a frame that is passed over
// is never read.
class TagBody {
public:
    TagBody(const unsigned char* data, size_t size) : m_pData(data), m_nSize(size) {}
    TagBody(std::istream& in, uintmax_t base, size_t size) : m_pIn(&in), m_nBase(base), m_nSize(size) {}

    size_t Size() const { return m_nSize; }
    // The n bytes at pos; false when they lie past the body or cannot be read.
    bool Get(size_t pos, size_t n, unsigned char* out)
    {
        if (pos > m_nSize || n > m_nSize - pos)
            return false;
        if (m_pData) {
            std::copy(m_pData + pos, m_pData + pos + n, out);
            return true;
        }
        if (n > kBlock)
            return ReadAt(pos, n, out);
        // Frame headers come one after another: read them a block at a time.
        if (m_Block.empty() || pos < m_nBlockPos || pos + n > m_nBlockPos + m_Block.size()) {
            m_Block.resize(std::min(kBlock, m_nSize - pos));
            m_nBlockPos = pos;
            if (!ReadAt(pos, m_Block.size(), m_Block.data())) {
                m_Block.clear();
                return false;
            }
        }
        std::copy(m_Block.begin() + static_cast<std::ptrdiff_t>(pos - m_nBlockPos),
                  m_Block.begin() + static_cast<std::ptrdiff_t>(pos - m_nBlockPos + n), out);
        return true;
    }
    // The whole body in memory.
    bool GetAll(std::vector<unsigned char>* out)
    {
        out->resize(m_nSize);
        return Get(0, m_nSize, out->data());
    }

private:
    static constexpr size_t kBlock = 64 * 1024;

    bool ReadAt(size_t pos, size_t n, unsigned char* out)
    {
        m_pIn->clear();
        m_pIn->seekg(static_cast<std::streamoff>(m_nBase + pos));
        m_pIn->read(reinterpret_cast<char*>(out), static_cast<std::streamsize>(n));
        return m_pIn->gcount() == static_cast<std::streamsize>(n);
    }

    const unsigned char* m_pData = nullptr;
    std::istream* m_pIn = nullptr;
    uintmax_t m_nBase = 0;
    size_t m_nSize = 0;
    std::vector<unsigned char> m_Block;
    size_t m_nBlockPos = 0;
};

// Where the frames start: past the extended header, whose size ID3v2.3
// gives without its own 4 bytes and ID3v2.4 sync-safe and with them. False
// when the extended header does not fit the body.
bool FindFramesStart(int major, unsigned char flags, TagBody& body, size_t* start)
{
    *start = 0;
    if (!(flags & 0x40) || (major != 3 && major != 4))
        return true;
    unsigned char h[4];
    if (!body.Get(0, 4, h))
        return false;
    size_t ext = 0;
    if (major == 3)
        ext = 4 + size_t(ReadBE32(h));
    else if (!ReadSyncSafe(h, &ext) || ext < 6)
        return false;
    if (ext > body.Size())
        return false;
    *start = ext;
    return true;
}

// Only the frames whose texts GetText gives are kept: a large picture or
// private frame is never copied.
bool IsTextFrame(int major, const unsigned char* id)
{
    if (major == 2)
        return id[0] == 'T' || std::equal(id, id + 3, "COM") || std::equal(id, id + 3, "WXX");
    return id[0] == 'T' || std::equal(id, id + 4, "COMM") || std::equal(id, id + 4, "WXXX");
}

// The body whose frames are read: the file's own, or, for a tag that is
// unsynchronised as a whole, its resynchronised copy in `resynced`. Null when
// the body cannot be read.
TagBody* BodyToRead(TagBody& file, bool unsynchronised, std::vector<unsigned char>* resynced, TagBody* memory)
{
    if (!unsynchronised)
        return &file;
    if (!file.GetAll(resynced))
        return nullptr;
    *resynced = Resync(*resynced);
    *memory = TagBody(resynced->data(), resynced->size());
    return memory;
}

// Walks the frames of one tag body as id3lib 3.8.3 does: past the extended
// header, while a frame starts with a nonzero byte. False at a frame it
// must not parse: compressed or encrypted, an ID3v2.2 compressed-frames
// container, or running past the tag; and at anything in the layout that
// id3lib may read otherwise than this walk (an extended header of another
// size than the one it skips, an ID3v2.2 tag flagged compressed, an
// ID3v2.4 size that is no sync-safe number). id3lib reads no frames of an
// ID3v2.4 tag, but keeping a doubtful one from it loses nothing. When safe,
// `texts` (if given) receives the tag with its text frames only, plain:
// no unsynchronisation, extended header, padding or footer.
bool FramesAreSafeForId3lib(int major, unsigned char flags, TagBody& file, std::vector<unsigned char>* texts)
{
    if (major < 2 || major > 4)
        return true;
    std::vector<unsigned char> resynced;
    TagBody memory(nullptr, 0);
    TagBody* body = BodyToRead(file, major != 4 && (flags & 0x80), &resynced, &memory);
    if (!body)
        return false;
    size_t pos = 0;
    if (major == 2) {
        if (flags & 0x40)
            return false;
    } else if (flags & 0x40) {
        if (!FindFramesStart(major, flags, *body, &pos))
            return false;
        if (major == 3) {
            // id3lib skips 10 bytes, 14 with the CRC flag, whatever the size says.
            unsigned char ext[6];
            if (!body->Get(0, 6, ext))
                return false;
            if (pos != ((ext[4] | ext[5]) != 0 ? 14u : 10u))
                return false;
        }
    }
    const size_t headerSize = major == 2 ? 6 : kHeaderSize;
    std::vector<unsigned char> kept;
    for (;;) {
        unsigned char h[kHeaderSize];
        if (pos >= body->Size() || !body->Get(pos, 1, h) || h[0] == 0) {
            if (texts && !kept.empty()) {
                const size_t n = kept.size();
                const unsigned char header[kHeaderSize] = {'I',
                                                           'D',
                                                           '3',
                                                           static_cast<unsigned char>(major),
                                                           0,
                                                           0,
                                                           static_cast<unsigned char>((n >> 21) & 0x7F),
                                                           static_cast<unsigned char>((n >> 14) & 0x7F),
                                                           static_cast<unsigned char>((n >> 7) & 0x7F),
                                                           static_cast<unsigned char>(n & 0x7F)};
                texts->insert(texts->end(), header, header + kHeaderSize);
                texts->insert(texts->end(), kept.begin(), kept.end());
            }
            return true;
        }
        if (!body->Get(pos, headerSize, h))
            return false;
        size_t frameSize = 0;
        if (major == 2) {
            if (h[0] == 'C' && h[1] == 'D' && h[2] == 'M')
                return false;
            frameSize = (size_t(h[3]) << 16) | (size_t(h[4]) << 8) | size_t(h[5]);
        } else if (major == 3) {
            if (h[9] & 0xC0)
                return false;
            frameSize = ReadBE32(h + 4);
        } else {
            if ((h[9] & 0x0C) || !ReadSyncSafe(h + 4, &frameSize))
                return false;
        }
        pos += headerSize;
        if (frameSize > body->Size() - pos)
            return false;
        if (texts && IsTextFrame(major, h)) {
            kept.insert(kept.end(), h, h + headerSize);
            const size_t at = kept.size();
            kept.resize(at + frameSize);
            if (!body->Get(pos, frameSize, kept.data() + at))
                return false;
        }
        pos += frameSize;
    }
}

// The offset past the zero bytes from `pos` on (id3lib counts them into
// the leading tags); the end of the file when it holds only zeros.
uintmax_t SkipZeros(std::istream& in, uintmax_t pos, uintmax_t fileSize)
{
    std::vector<char> block(64 * 1024);
    while (pos < fileSize) {
        in.clear();
        in.seekg(static_cast<std::streamoff>(pos));
        in.read(block.data(), static_cast<std::streamsize>(std::min<uintmax_t>(block.size(), fileSize - pos)));
        const std::streamsize got = in.gcount();
        if (got <= 0)
            return pos;
        const auto nonzero = std::find_if(block.begin(), block.begin() + got, [](char c) { return c != 0; });
        if (nonzero != block.begin() + got)
            return pos + static_cast<uintmax_t>(nonzero - block.begin());
        pos += static_cast<uintmax_t>(got);
    }
    return pos;
}

// Parses the frames of an ID3v2.3 or ID3v2.4 tag body into `frames`. False
// for another version or an extended header that does not fit; a frame that
// does not fit ends the frames.
bool ParseTagBody(int major, unsigned char flags, TagBody& file, std::vector<Id3v2Frames::Frame>* frames)
{
    if (major != 3 && major != 4)
        return false;
    const bool unsyncAll = (flags & 0x80) != 0;
    // In ID3v2.3 unsynchronisation covers the whole tag, in ID3v2.4 each frame.
    std::vector<unsigned char> resynced;
    TagBody memory(nullptr, 0);
    TagBody* body = BodyToRead(file, major == 3 && unsyncAll, &resynced, &memory);
    if (!body)
        return false;
    size_t pos = 0;
    if (!FindFramesStart(major, flags, *body, &pos))
        return false;

    while (body->Size() - pos >= kHeaderSize) {
        unsigned char h[kHeaderSize];
        if (!body->Get(pos, kHeaderSize, h))
            break;
        if (!IsFrameIdChar(h[0]) || !IsFrameIdChar(h[1]) || !IsFrameIdChar(h[2]) || !IsFrameIdChar(h[3]))
            break; // padding
        size_t frameSize = 0;
        if (major == 3)
            frameSize = ReadBE32(h + 4);
        else if (!ReadSyncSafe(h + 4, &frameSize))
            break;
        const unsigned char format = h[9];
        pos += kHeaderSize;
        if (frameSize > body->Size() - pos)
            break;
        const size_t bodyPos = pos;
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
        if (skip > frameSize || !IsTextFrame(major, h))
            continue;
        Id3v2Frames::Frame frame;
        frame.m_sId.assign(reinterpret_cast<const char*>(h), 4);
        frame.m_Body.resize(frameSize - skip);
        if (!body->Get(bodyPos + skip, frameSize - skip, frame.m_Body.data()))
            break;
        if (resync)
            frame.m_Body = Resync(frame.m_Body);
        frames->push_back(std::move(frame));
    }
    return true;
}

} // namespace

bool Id3v2Frames::IsSafeForId3lib(const std::wstring& path, size_t* size, std::vector<unsigned char>* texts)
{
    TagFile file(path);
    return IsSafeForId3lib(file, size, texts);
}

bool Id3v2Frames::IsSafeForId3lib(TagFile& file, size_t* size, std::vector<unsigned char>* texts)
{
    *size = 0;
    if (texts)
        texts->clear();
    if (!file.IsOpen())
        return true;
    const uintmax_t fileSize = file.GetSize();
    std::istream& in = file.GetStream();
    bool safe = true;
    uintmax_t pos = 0;
    for (;;) {
        // id3lib passes zero bytes before and between tags.
        const uintmax_t at = SkipZeros(in, pos, fileSize);
        unsigned char h[kHeaderSize];
        in.clear();
        in.seekg(static_cast<std::streamoff>(at));
        in.read(reinterpret_cast<char*>(h), kHeaderSize);
        if (in.gcount() != static_cast<std::streamsize>(kHeaderSize) || h[0] != 'I' || h[1] != 'D' || h[2] != '3')
            break;
        // id3lib parses no tag behind zero bytes.
        if (at != pos)
            texts = nullptr;
        pos = at;
        size_t body = 0;
        const bool syncSafe = ReadSyncSafe(&h[6], &body);
        if (!syncSafe) // sized as the frame scanner sizes it
            body = (size_t(h[6] & 0x7F) << 21) | (size_t(h[7] & 0x7F) << 14) | (size_t(h[8] & 0x7F) << 7)
                   | size_t(h[9] & 0x7F);
        const bool footer = h[3] == 4 && (h[5] & 0x10);
        const uintmax_t end = pos + kHeaderSize + body + (footer ? kHeaderSize : 0);
        *size = static_cast<size_t>(end);
        if (!syncSafe || end > fileSize)
            return false;
        // Go on to the end of the run: a rewrite replaces all of it.
        TagBody frames(in, pos + kHeaderSize, body);
        safe = FramesAreSafeForId3lib(h[3], h[5], frames, safe ? texts : nullptr) && safe;
        pos = end;
    }
    return safe;
}

bool Id3v2Frames::Read(const std::wstring& path)
{
    TagFile file(path);
    return Read(file);
}

bool Id3v2Frames::Read(TagFile& file)
{
    return ReadAt(file, 0);
}

bool Id3v2Frames::ReadAt(TagFile& file, uintmax_t offset)
{
    m_nMajor = 0;
    m_Frames.clear();
    if (!file.IsOpen())
        return false;
    const uintmax_t fileSize = file.GetSize();
    if (offset > fileSize || fileSize - offset < kHeaderSize
        || offset > static_cast<uintmax_t>(std::numeric_limits<std::streamoff>::max()))
        return false;
    std::istream& in = file.GetStream();
    in.clear();
    in.seekg(static_cast<std::streamoff>(offset));
    unsigned char h[kHeaderSize];
    in.read(reinterpret_cast<char*>(h), kHeaderSize);
    if (in.gcount() != static_cast<std::streamsize>(kHeaderSize))
        return false;
    size_t size = 0;
    if (h[0] != 'I' || h[1] != 'D' || h[2] != '3' || !ReadSyncSafe(&h[6], &size))
        return false;
    // The declared size is no more than a claim: never read past the file.
    size = static_cast<size_t>(std::min<uintmax_t>(size, fileSize - offset - kHeaderSize));
    TagBody body(in, offset + kHeaderSize, size);
    if (!ParseTagBody(h[3], h[5], body, &m_Frames))
        return false;
    m_nMajor = h[3];
    return true;
}

bool Id3v2Frames::Parse(const std::vector<unsigned char>& bytes)
{
    m_nMajor = 0;
    m_Frames.clear();
    size_t size = 0;
    if (bytes.size() < kHeaderSize || bytes[0] != 'I' || bytes[1] != 'D' || bytes[2] != '3'
        || !ReadSyncSafe(&bytes[6], &size))
        return false;
    TagBody body(bytes.data() + kHeaderSize, std::min(bytes.size() - kHeaderSize, size));
    if (!ParseTagBody(bytes[3], bytes[5], body, &m_Frames))
        return false;
    m_nMajor = bytes[3];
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
