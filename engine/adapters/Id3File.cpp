#include "engine/adapters/Id3File.h"

#include "engine/Bytes.h"
#include "engine/FileCopy.h"
#include "engine/StringConv.h"
#include "engine/adapters/Id3v2Frames.h"
#include "engine/adapters/TagFile.h"

#include <id3/readers.h>
#include <id3/tag.h>
#include <id3/writer.h>

#include <boost/filesystem.hpp>
#include <boost/filesystem/fstream.hpp>

#include <algorithm>
#include <cstddef>
#include <cstdio>
#include <cstdlib>
#include <unistd.h>
#include <utility>
#include <vector>

namespace fs = boost::filesystem;

namespace {

std::wstring g_sTempFolder;

constexpr size_t kCopyBlock = 1 << 20;
constexpr size_t kId3v1Size = 128;

// The last 128 bytes of a file; empty when it is shorter or unreadable.
std::vector<char> ReadLastBlock(TagFile& file)
{
    const uintmax_t size = file.GetSize();
    if (!file.IsOpen() || size < kId3v1Size)
        return {};
    std::istream& in = file.GetStream();
    in.clear();
    std::vector<char> block(kId3v1Size);
    in.seekg(static_cast<std::streamoff>(size - kId3v1Size));
    in.read(block.data(), static_cast<std::streamsize>(block.size()));
    if (in.gcount() != static_cast<std::streamsize>(block.size()))
        return {};
    return block;
}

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
    // id3lib renders most of a tag a byte at a time.
    int_type writeChar(char_type ch) override
    {
        m_Bytes.push_back(ch);
        return ch;
    }

    std::vector<unsigned char> m_Bytes;
};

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
        if ((comm || wxxx) && tag[pos + 9] == 0 && body + size >= desc + 2 && tag[body] == 1 && tag[desc] == 0
            && tag[desc + 1] == 0) {
            const unsigned char bom[2] = {0xFF, 0xFE};
            tag.insert(tag.begin() + static_cast<std::ptrdiff_t>(desc), bom, bom + 2);
            WriteBE32(&tag[pos + 4], static_cast<uint32_t>(size + 2));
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
    if (types == kId3v1) {
        TagFile file(name);
        ReadId3v1(file);
        return 0;
    }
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

void Id3File::LinkId3v1(const std::wstring& name, TagFile& file)
{
    m_sName = name;
    m_bV2Withheld = false;
    m_nWithheldSize = 0;
    if (WStringToUtf8(name).empty())
        return;
    ReadId3v1(file);
}

void Id3File::ReadId3v1(TagFile& file)
{
    // Linked to the whole file, id3lib looks for audio from its first
    // byte, two seeks a byte through any ID3v2 tag (8.5 s for 1 MB):
    // give it the last 128 bytes only.
    m_Tag.Clear();
    const std::vector<char> last = ReadLastBlock(file);
    if (!last.empty()) {
        ID3_MemoryReader reader(last.data(), last.size());
        m_Tag.Link(reader, static_cast<flags_t>(ID3TT_ID3V1));
    }
}

void Id3File::LinkV2Texts(const std::wstring& name)
{
    TagFile file(name);
    LinkV2Texts(file);
}

void Id3File::LinkV2Texts(TagFile& file)
{
    m_sName.clear();
    m_bV2Withheld = false;
    m_nWithheldSize = 0;
    m_Tag.Clear();
    std::vector<unsigned char> texts;
    size_t size = 0;
    if (!Id3v2Frames::IsSafeForId3lib(file, &size, &texts)) {
        m_bV2Withheld = true;
        m_nWithheldSize = size;
        return;
    }
    if (texts.empty())
        return;
    ID3_MemoryReader reader(texts.data(), texts.size());
    m_Tag.Link(reader, static_cast<flags_t>(ID3TT_ID3V2));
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
    if ((types & kId3v1) && WriteV1ToFile())
        written |= kId3v1;
    return written;
}

std::vector<unsigned char> Id3File::Render(ID3_Tag& tag, unsigned type)
{
    VectorWriter writer;
    if (type == kId3v1) {
        tag.Render(writer, ID3TT_ID3V1);
        if (writer.m_Bytes.size() != kId3v1Size)
            return {};
    } else {
        tag.Render(writer, ID3TT_ID3V2);
        MarkEmptyDescriptions(writer.m_Bytes);
    }
    return std::move(writer.m_Bytes);
}

bool Id3File::WriteV1ToFile()
{
    const std::vector<unsigned char> tag = Render(m_Tag, kId3v1);
    if (tag.empty())
        return false;
    const fs::path path = ToPath(m_sName);
    boost::system::error_code ec;
    const uintmax_t fileSize = fs::file_size(path, ec);
    if (ec)
        return false;
    fs::fstream io(path, std::ios::in | std::ios::out | std::ios::binary);
    if (!io.is_open())
        return false;
    // Over the ID3v1 tag already at the end, else appended.
    uintmax_t at = fileSize;
    if (fileSize >= kId3v1Size) {
        char id[3] = {};
        io.seekg(static_cast<std::streamoff>(fileSize - kId3v1Size));
        io.read(id, 3);
        if (io.gcount() != 3)
            return false;
        if (std::equal(id, id + 3, "TAG"))
            at = fileSize - kId3v1Size;
    }
    io.seekp(static_cast<std::streamoff>(at));
    io.write(reinterpret_cast<const char*>(tag.data()), static_cast<std::streamsize>(tag.size()));
    io.close();
    return !io.fail();
}

bool Id3File::RenderV2ToFile(size_t* written)
{
    *written = 0;
    const std::vector<unsigned char> tag = Render(m_Tag, kId3v2);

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
