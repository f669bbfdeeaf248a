#include "engine/adapters/Id3File.h"

#include "engine/FileCopy.h"
#include "engine/StringConv.h"
#include "engine/adapters/Id3v2Frames.h"

#include <id3/tag.h>
#include <id3/writer.h>

#include <boost/filesystem.hpp>
#include <boost/filesystem/fstream.hpp>

#include <algorithm>
#include <cstddef>
#include <cstdio>
#include <cstdlib>
#include <unistd.h>
#include <vector>

namespace fs = boost::filesystem;

namespace {

std::wstring g_sTempFolder;

constexpr size_t kCopyBlock = 1 << 20;

// Collects what id3lib renders. Rendering into a buffer sized by
// ID3_Tag::Size() is unsafe: Size() leaves out the padding that Render then
// writes (measured: 952 reported, 2048 written).
class VectorWriter : public ID3_Writer {
public:
    using ID3_Writer::writeChars;

    void close() override {}
    void flush() override {}
    pos_type getCur() override { return static_cast<pos_type>(m_Bytes.size()); }
    size_type writeChars(const char_type buf[], size_type len) override
    {
        m_Bytes.insert(m_Bytes.end(), buf, buf + len);
        return len;
    }

    std::vector<unsigned char> m_Bytes;
};

size_t ReadBE32(const unsigned char* p)
{
    return (size_t(p[0]) << 24) | (size_t(p[1]) << 16) | (size_t(p[2]) << 8) | size_t(p[3]);
}

void WriteBE32(unsigned char* p, size_t v)
{
    p[0] = static_cast<unsigned char>(v >> 24);
    p[1] = static_cast<unsigned char>(v >> 16);
    p[2] = static_cast<unsigned char>(v >> 8);
    p[3] = static_cast<unsigned char>(v);
}

// id3lib writes an empty UTF-16 description as a bare terminator, without
// the byte-order mark that every UTF-16 string of ID3v2.3 needs; ffmpeg then
// drops the whole comment ("Incorrect BOM value"). Give such descriptions of
// COMM and WXXX frames their mark, taking the bytes from the padding.
void MarkEmptyDescriptions(std::vector<unsigned char>& tag)
{
    if (tag.size() < 10 || tag[0] != 'I' || tag[1] != 'D' || tag[2] != '3' || tag[3] != 3
        || (tag[5] & 0xC0) != 0) // unsynchronised or with an extended header: leave it
        return;
    size_t added = 0;
    size_t pos = 10;
    while (pos + 10 <= tag.size() && tag[pos] != 0) {
        const size_t size = ReadBE32(&tag[pos + 4]);
        const size_t body = pos + 10;
        if (size > tag.size() - body)
            return;
        const bool comm = std::equal(tag.begin() + pos, tag.begin() + pos + 4, "COMM");
        const bool wxxx = std::equal(tag.begin() + pos, tag.begin() + pos + 4, "WXXX");
        const size_t desc = body + (comm ? 4 : 1);
        if ((comm || wxxx) && tag[pos + 9] == 0 && body + size >= desc + 2 && tag[body] == 1
            && tag[desc] == 0 && tag[desc + 1] == 0) {
            const unsigned char bom[2] = {0xFF, 0xFE};
            tag.insert(tag.begin() + static_cast<std::ptrdiff_t>(desc), bom, bom + 2);
            WriteBE32(&tag[pos + 4], size + 2);
            added += 2;
        }
        pos = body + ReadBE32(&tag[pos + 4]);
    }
    if (added == 0)
        return;
    const size_t framesEnd = pos;
    // Keep the tag's length when its padding is long enough.
    if (tag.size() >= framesEnd + added) {
        tag.resize(tag.size() - added);
        return;
    }
    const size_t total = tag.size() - 10;
    for (int i = 0; i < 4; ++i)
        tag[6 + i] = static_cast<unsigned char>((total >> (7 * (3 - i))) & 0x7F);
}

bool WriteAll(std::FILE* out, const unsigned char* data, size_t size)
{
    return size == 0 || std::fwrite(data, 1, size, out) == size;
}

} // namespace

std::wstring ID3_GetTempFolder()
{
    return g_sTempFolder;
}

void ID3_SetTempFolder(const std::wstring& folder)
{
    g_sTempFolder = folder;
}

size_t Id3File::Link(const std::wstring& name, unsigned types)
{
    m_sName = name;
    m_bV2Withheld = false;
    m_nWithheldSize = 0;
    const std::string narrow = WStringToUtf8(name);
    if (narrow.empty())
        return 0;
    if (types & kId3v2) {
        size_t size = 0;
        if (!Id3v2Frames::IsSafeForId3lib(name, &size)) {
            m_bV2Withheld = true;
            m_nWithheldSize = size;
            types &= ~kId3v2;
            if (types == 0) {
                m_Tag.Clear();
                return size;
            }
            m_Tag.Link(narrow.c_str(), static_cast<flags_t>(types));
            return size;
        }
    }
    return m_Tag.Link(narrow.c_str(), static_cast<flags_t>(types));
}

std::wstring Id3File::MakeTempTemplate(const std::wstring& name)
{
    std::wstring base = name;
    const size_t slash = name.rfind(L'/');
    if (!g_sTempFolder.empty() && slash != std::wstring::npos) {
        base = g_sTempFolder;
        if (base.back() != L'/')
            base += L'/';
        base += name.substr(slash + 1);
    }
    return base + L".XXXXXX";
}

unsigned Id3File::Update(unsigned types)
{
    if (m_sName.empty())
        return 0;
    const fs::path path = ToPath(m_sName);
    if (path.empty())
        return 0;
    {
        // Writable, or created when missing; else nothing is written.
        boost::system::error_code ec;
        const bool exists = fs::exists(path, ec);
        fs::fstream probe(path, exists ? std::ios::in | std::ios::out | std::ios::binary
                                       : std::ios::out | std::ios::binary | std::ios::trunc);
        if (!probe.is_open())
            return 0;
    }
    unsigned written = 0;
    if (types & kId3v2) {
        size_t size = 0;
        if (RenderV2ToFile(&size) && size != 0)
            written |= kId3v2;
    }
    if (types & kId3v1)
        written |= m_Tag.Update(ID3TT_ID3V1) & kId3v1;
    return written;
}

bool Id3File::RenderV2ToFile(size_t* written)
{
    *written = 0;
    VectorWriter writer;
    m_Tag.Render(writer, ID3TT_ID3V2);
    std::vector<unsigned char>& tag = writer.m_Bytes;
    MarkEmptyDescriptions(tag);

    const fs::path path = ToPath(m_sName);
    boost::system::error_code ec;
    const uintmax_t fileSize = fs::file_size(path, ec);
    if (ec)
        return false;
    const size_t oldSize = m_bV2Withheld ? m_nWithheldSize : m_Tag.GetPrependedBytes();
    if (oldSize > fileSize)
        return false;

    // In place only where nothing that follows can be overwritten: an old tag
    // of exactly the new size, or an empty file, or nothing to write at all.
    if (tag.size() == oldSize || (oldSize == 0 && (fileSize == 0 || tag.empty()))) {
        if (!tag.empty()) {
            fs::fstream io(path, std::ios::in | std::ios::out | std::ios::binary);
            io.seekp(0);
            io.write(reinterpret_cast<const char*>(tag.data()), static_cast<std::streamsize>(tag.size()));
            io.close();
            if (io.fail())
                return false;
        }
        *written = tag.size();
        return true;
    }

    const std::wstring templ = MakeTempTemplate(m_sName);
    if (templ.size() > kMaxTempName)
        return false;
    std::string tempName = WStringToUtf8(templ);
    if (tempName.empty())
        return false;
    // Exclusive, with a name nobody can guess before it exists.
    const int fd = ::mkstemp(tempName.data());
    if (fd < 0)
        return false;
    const fs::path tempPath(tempName);
    std::FILE* out = ::fdopen(fd, "wb");
    if (!out) {
        ::close(fd);
        fs::remove(tempPath, ec);
        return false;
    }

    bool ok = WriteAll(out, tag.data(), tag.size());
    fs::ifstream in(path, std::ios::binary);
    ok = ok && in.is_open();
    if (ok)
        in.seekg(static_cast<std::streamoff>(oldSize));
    uintmax_t copied = 0;
    std::vector<char> block(kCopyBlock);
    while (ok && in) {
        in.read(block.data(), static_cast<std::streamsize>(block.size()));
        const size_t got = static_cast<size_t>(in.gcount());
        ok = WriteAll(out, reinterpret_cast<const unsigned char*>(block.data()), got);
        copied += got;
    }
    ok = ok && !in.bad() && copied == fileSize - oldSize;
    in.close();
    ok = (std::fclose(out) == 0) && ok;
    if (!ok) {
        fs::remove(tempPath, ec);
        return false;
    }

    // Written over in place, the file keeps its inode, owner and mode.
    if (!CopyFileBytes(Utf8ToWString(tempName), m_sName)) {
        // The file may now hold part of the copy: the temporary copy is the
        // only complete one, so it stays.
        return false;
    }
    fs::remove(tempPath, ec);
    *written = tag.size();
    return true;
}
