#include "engine/adapters/Mp4Tags.h"

#include "engine/FileInfoStruct.h"
#include "engine/StringConv.h"

#include <taglib/mp4file.h>
#include <taglib/mp4item.h>
#include <taglib/mp4tag.h>

namespace {

// TagLib item keys are Latin-1: "\251" is the copyright sign.
void SetText(TagLib::MP4::Tag* tag, const char* key, const std::wstring& text)
{
    // setItem keeps an empty text as an item with an empty data box; the
    // tag's own setters (setTitle...) would remove the item instead.
    tag->setItem(key, TagLib::MP4::Item(TagLib::StringList(TagLib::String(WStringToUtf8(text), TagLib::String::UTF8))));
}

} // namespace

bool Mp4Tags::WriteItems(const std::wstring& path, const FileInfoStruct& info)
{
    const std::string name = WStringToUtf8(path);
    if (name.empty())
        return false;
    TagLib::MP4::File file(name.c_str(), false);
    // isValid() is false for a file without moov or not MPEG-4 at all.
    if (!file.isValid() || !file.tag())
        return false;
    TagLib::MP4::Tag* tag = file.tag();
    SetText(tag, "\251alb", info.m_sAlbum);
    SetText(tag, "\251ART", info.m_sArtist);
    SetText(tag, "\251nam", info.m_sTitle);
    SetText(tag, "\251cmt", info.m_sComment);
    SetText(tag, "\251day", info.m_sYear);
    // No gnre: 0 means no genre there, and TagLib 1.13 writes a numeric gnre
    // as an empty box. A gnre already in the file was read as ©gen text and
    // goes when ©gen is written.
    SetText(tag, "\251gen", info.m_sGenre);
    SetText(tag, "\251wrt", info.m_sComposer);
    SetText(tag, "cprt", info.m_sCopyright);
    return file.save();
}

bool Mp4Tags::ReadItems(const std::wstring& path, std::map<std::string, std::string>* items)
{
    const std::string name = WStringToUtf8(path);
    if (!items || name.empty())
        return false;
    TagLib::MP4::File file(name.c_str(), false);
    if (!file.isValid() || !file.tag())
        return false;
    items->clear();
    for (const auto& [key, item] : file.tag()->itemMap()) {
        const std::string k = key.to8Bit(true);
        std::string value;
        if (k == "trkn" || k == "disk") {
            const TagLib::MP4::Item::IntPair pair = item.toIntPair();
            value = std::to_string(pair.first) + "/" + std::to_string(pair.second);
        } else if (k == "covr") {
            value = std::to_string(item.toCoverArtList().size()) + " covers";
        } else if (k == "cpil" || k == "pgap") {
            value = item.toBool() ? "1" : "0";
        } else if (k == "tmpo") {
            value = std::to_string(item.toInt());
        } else {
            const TagLib::StringList texts = item.toStringList();
            for (auto it = texts.begin(); it != texts.end(); ++it) {
                if (it != texts.begin())
                    value += "|";
                value += it->to8Bit(true);
            }
        }
        (*items)[k] = value;
    }
    return true;
}
