#include "engine/adapters/Id3TagMapper.h"

#include "engine/FileCopy.h"
#include "engine/StringConv.h"
#include "engine/adapters/Id3File.h"
#include "engine/adapters/Id3v2Frames.h"
#include "engine/adapters/TagEncodings.h"
#include "engine/adapters/TagFile.h"

#include <id3/tag.h>

#include <algorithm>
#include <array>
#include <cstring>
#include <vector>

namespace {

using Text = std::wstring FileInfoStruct::*;

struct Row {
    ID3_FrameID m_nId;
    const char* m_sRawId;
    Text m_pRead;
    Text m_pWriteV1; // null: not in ID3v1
    Text m_pWriteV2;
};

constexpr size_t kCommonRows = 7;
constexpr size_t kMaxChars = 1024;

const std::array<Row, 13> kRows = {{
    {ID3FID_TITLE, "TIT2", &FileInfoStruct::m_sTitle, &FileInfoStruct::m_sTitle, &FileInfoStruct::m_sTitle},
    {ID3FID_LEADARTIST, "TPE1", &FileInfoStruct::m_sArtist, &FileInfoStruct::m_sArtist, &FileInfoStruct::m_sArtist},
    {ID3FID_ALBUM, "TALB", &FileInfoStruct::m_sAlbum, &FileInfoStruct::m_sAlbum, &FileInfoStruct::m_sAlbum},
    {ID3FID_COMMENT, "COMM", &FileInfoStruct::m_sComment, &FileInfoStruct::m_sComment, &FileInfoStruct::m_sComment},
    // Reading never fills the ID3v1 genre, so written ID3v1 tags carry none.
    {ID3FID_CONTENTTYPE, "TCON", &FileInfoStruct::m_sGenre, &FileInfoStruct::m_sGenreV1, &FileInfoStruct::m_sGenre},
    {ID3FID_TRACKNUM, "TRCK", &FileInfoStruct::m_sTrack, &FileInfoStruct::m_sTrack, &FileInfoStruct::m_sTrack},
    {ID3FID_YEAR, "TYER", &FileInfoStruct::m_sYear, &FileInfoStruct::m_sYear, &FileInfoStruct::m_sYear},
    {ID3FID_PARTINSET, "TPOS", &FileInfoStruct::m_sPartOfSet, nullptr, &FileInfoStruct::m_sPartOfSet},
    {ID3FID_BPM, "TBPM", &FileInfoStruct::m_sBPM, nullptr, &FileInfoStruct::m_sBPM},
    {ID3FID_COMPOSER, "TCOM", &FileInfoStruct::m_sComposer, nullptr, &FileInfoStruct::m_sComposer},
    {ID3FID_PUBLISHER, "TPUB", &FileInfoStruct::m_sPublisher, nullptr, &FileInfoStruct::m_sPublisher},
    {ID3FID_COPYRIGHT, "TCOP", &FileInfoStruct::m_sCopyright, nullptr, &FileInfoStruct::m_sCopyright},
    {ID3FID_WWWUSER, "WXXX", &FileInfoStruct::m_sURL, nullptr, &FileInfoStruct::m_sURL},
}};

const Row* FindRow(int frameId)
{
    for (const Row& row : kRows)
        if (row.m_nId == frameId)
            return &row;
    return nullptr;
}

bool IsEmptyDescription(const ID3_Frame& frame)
{
    const ID3_Field* desc = frame.GetField(ID3FN_DESCRIPTION);
    return !desc || desc->Size() == 0;
}

// The first frame with the id; of several comments the first with an empty
// description, since the others hold player data such as "iTunNORM".
// Walked with Find, which goes on from the tag's cursor and wraps around:
// id3lib's iterators have no virtual destructor, so deleting the one it
// hands out is undefined. Removing a frame puts the cursor on the first
// frame, so a mark attached and removed again starts the walk there.
ID3_Frame* FindFrame(ID3_Tag& tag, ID3_FrameID id)
{
    if (id != ID3FID_COMMENT)
        return tag.Find(id);
    ID3_Frame mark;
    if (tag.AttachFrame(&mark))
        tag.RemoveFrame(&mark);
    ID3_Frame* first = nullptr;
    ID3_Frame* start = tag.Find(id);
    for (ID3_Frame* frame = start; frame;) {
        if (IsEmptyDescription(*frame))
            return frame;
        if (!first)
            first = frame;
        frame = tag.Find(id);
        if (frame == start)
            break;
    }
    return first;
}

bool StartsWithId3v2(TagFile& file)
{
    if (!file.IsOpen())
        return false;
    std::istream& in = file.GetStream();
    in.clear();
    in.seekg(0);
    char id[3] = {0, 0, 0};
    in.read(id, 3);
    const bool found = in.gcount() == 3 && id[0] == 'I' && id[1] == 'D' && id[2] == '3';
    in.clear();
    return found;
}

std::wstring RawText(const Id3v2Frames* raw, const Row* row)
{
    if (!raw || !row)
        return {};
    const Id3v2Frames::Frame* frame = raw->Find(row->m_sRawId);
    return frame ? Id3v2Frames::GetText(*frame) : std::wstring();
}

} // namespace

std::wstring Id3TagMapper::ReadTagText(ID3_Tag& tag, int frameId, const Id3v2Frames* raw)
{
    const Row* row = FindRow(frameId);
    if (raw && raw->GetMajorVersion() == 4)
        return RawText(raw, row);
    ID3_Frame* frame = FindFrame(tag, static_cast<ID3_FrameID>(frameId));
    if (!frame)
        return {};
    ID3_Field* field = frame->GetField(ID3FN_TEXT);
    if (!field)
        field = frame->GetField(ID3FN_URL);
    if (!field)
        return {};
    // The frame's own encoding byte: id3lib misparses the strings of UTF-8
    // frames and may leave their text field marked as eight-bit.
    const ID3_Field* encoding = frame->GetField(ID3FN_TEXTENC);
    const uint32 stored = encoding ? encoding->Get() : static_cast<uint32>(field->GetEncoding());
    if (stored == ID3TE_UTF16BE || stored == ID3TE_UTF8)
        return RawText(raw, row);
    switch (field->GetEncoding()) {
    case ID3TE_UTF16: {
        // id3lib keeps UTF-16 big-endian. Its Unicode getter copies twice
        // Size() bytes out of a Size()-byte buffer, so read the text itself.
        const unicode_t* text = field->GetRawUnicodeText();
        if (!text)
            return {};
        const size_t bytes = std::min(field->Size(), 2 * kMaxChars);
        return Utf16BEToWString(reinterpret_cast<const unsigned char*>(text), bytes);
    }
    case ID3TE_UTF16BE:
    case ID3TE_UTF8: return RawText(raw, row);
    default: {
        std::vector<char> buffer(kMaxChars + 1, 0);
        field->Get(buffer.data(), kMaxChars);
        return Cp1251ToWString(std::string(buffer.data()));
    }
    }
}

void Id3TagMapper::ReadTags(const std::wstring& path, FileInfoStruct& info)
{
    // One open for the three passes over the file's tags.
    TagFile head(path);
    ReadTags(path, head, info, -1);
}

void Id3TagMapper::ReadTags(const std::wstring& path, int fd, FileInfoStruct& info, int appendedId3v2)
{
    TagFile head(fd);
    ReadTags(path, head, info, appendedId3v2);
}

void Id3TagMapper::ReadTags(const std::wstring& path, TagFile& head, FileInfoStruct& info, int appendedId3v2)
{
    ID3_Tag tag;
    Id3File file(tag);
    file.LinkV2Texts(head);
    // Read after the link, whose safety check holds a tag of its own.
    Id3v2Frames raw;
    raw.Read(head);
    // A tag kept from id3lib is read by our own parser alone, and so is a
    // tag appended to the audio where none leads the file (id3lib reads
    // only one at the start).
    bool own = file.IsId3v2Withheld();
    if (appendedId3v2 >= 0 && !StartsWithId3v2(head) && raw.ReadAt(head, static_cast<uintmax_t>(appendedId3v2)))
        own = true;
    for (size_t i = 0; i < kRows.size(); ++i) {
        std::wstring& text = info.*kRows[i].m_pRead;
        if (i >= kCommonRows || text.empty())
            text = own ? RawText(&raw, &kRows[i]) : ReadTagText(tag, kRows[i].m_nId, &raw);
    }
    tag.Clear();

    file.LinkId3v1(path, head);
    for (size_t i = 0; i < kCommonRows; ++i) {
        std::wstring& text = info.*kRows[i].m_pRead;
        if (text.empty())
            text = ReadTagText(tag, kRows[i].m_nId, nullptr);
    }
    tag.Clear();
}

void Id3TagMapper::SetId3Frame(ID3_Tag& tag, int frameId, const std::wstring& text, bool id3v1)
{
    const ID3_FrameID id = static_cast<ID3_FrameID>(frameId);
    ID3_Frame* frame = tag.Find(id);
    if (text.empty()) {
        if (frame)
            delete tag.RemoveFrame(frame);
        return;
    }
    if (!frame) {
        auto* made = new ID3_Frame(id);
        if (!tag.AttachFrame(made)) {
            delete made;
            return;
        }
        frame = tag.Find(id);
        if (!frame)
            return;
    }
    if (ID3_Field* encoding = frame->GetField(ID3FN_TEXTENC))
        encoding->Set(static_cast<uint32>(id3v1 ? ID3TE_ISO8859_1 : ID3TE_UTF16));
    if (ID3_Field* field = frame->GetField(ID3FN_TEXT)) {
        field->SetEncoding(id3v1 ? ID3TE_ISO8859_1 : ID3TE_UTF16);
        if (id3v1) {
            std::string bytes;
            // Windows-1251 as the tags are read; a text it cannot hold goes
            // as ISO-8859-1 when that can. A text neither holds leaves the
            // field blank rather than with the old text of the file (say, a
            // source's title).
            if (!WStringToCp1251(text, &bytes))
                WStringToLatin1(text, &bytes);
            field->Set(bytes.c_str());
        } else {
            const std::vector<unsigned char> be = WStringToUtf16BE(text);
            // id3lib takes the units as stored, big-endian, with a zero unit.
            std::vector<unicode_t> units(be.size() / 2);
            std::memcpy(units.data(), be.data(), be.size());
            field->Set(units.data());
        }
    } else if (ID3_Field* url = frame->GetField(ID3FN_URL)) {
        url->Set(WStringToUtf8(text).c_str());
    }
    // A comment without a language is rejected by other readers.
    if (id == ID3FID_COMMENT)
        if (ID3_Field* language = frame->GetField(ID3FN_LANGUAGE))
            language->Set("eng");
}

void Id3TagMapper::WriteId3v1Frames(ID3_Tag& tag, const FileInfoStruct& info)
{
    for (size_t i = 0; i < kCommonRows; ++i)
        SetId3Frame(tag, kRows[i].m_nId, info.*kRows[i].m_pWriteV1, true);
}

void Id3TagMapper::WriteId3v2Frames(ID3_Tag& tag, const FileInfoStruct& info)
{
    for (const Row& row : kRows)
        SetId3Frame(tag, row.m_nId, info.*row.m_pWriteV2, false);
}

bool Id3TagMapper::WriteTags(const std::wstring& path, const FileInfoStruct& info)
{
    if (!FileExists(path))
        return false;
    return (WriteBothTags(path, info, true) & Id3File::kId3v2) != 0;
}

std::vector<unsigned char> Id3TagMapper::RenderTag(const FileInfoStruct& info, bool id3v1)
{
    ID3_Tag tag;
    if (id3v1)
        WriteId3v1Frames(tag, info);
    else
        WriteId3v2Frames(tag, info);
    std::vector<unsigned char> bytes = Id3File::Render(tag, id3v1 ? Id3File::kId3v1 : Id3File::kId3v2);
    tag.Clear();
    return bytes;
}

bool Id3TagMapper::SaveTags(const std::wstring& path, const FileInfoStruct& info)
{
    return WriteBothTags(path, info, false) != 0;
}

unsigned Id3TagMapper::WriteBothTags(const std::wstring& path, const FileInfoStruct& info, bool needId3v1)
{
    ID3_Tag tag;
    Id3File file(tag);
    file.Link(path, Id3File::kId3v1);
    WriteId3v1Frames(tag, info);
    unsigned written = file.Update(Id3File::kId3v1);
    tag.Clear();
    if (needId3v1 && written == 0)
        return 0;
    file.Link(path, Id3File::kId3v2);
    WriteId3v2Frames(tag, info);
    written |= file.Update(Id3File::kId3v2);
    tag.Clear();
    return written;
}
