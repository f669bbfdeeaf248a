#include "engine/formats/mp3/TrailingTags.h"

#include "engine/Bytes.h"

#include <algorithm>
#include <cstdint>
#include <cstring>
#include <string_view>

namespace {

constexpr int kId3v1Size = 128;
// An ID3v2 header and its footer: identifier, version (2), flags, syncsafe size.
constexpr int kId3v2HeaderSize = 10;
constexpr int kApeFooterSize = 32;
constexpr uint32_t kApeHasHeader = 0x80000000u;
constexpr uint32_t kApeIsHeader = 0x20000000u;
constexpr std::string_view kApeId = "APETAGEX";
constexpr std::string_view kLyricsBegin = "LYRICSBEGIN";
constexpr std::string_view kLyricsEnd = "LYRICSEND";
constexpr std::string_view kLyrics200 = "LYRICS200";
// Six decimal digits of size, then "LYRICS200".
constexpr int kLyrics3v2Trailer = 6 + 9;

bool ReadAt(std::istream& in, int offset, char* dest, int count)
{
    if (offset < 0 || count < 0)
        return false;
    in.clear();
    in.seekg(offset, std::ios::beg);
    in.read(dest, count);
    const bool ok = in.gcount() == count;
    in.clear();
    return ok;
}

bool HoldsAt(std::istream& in, int offset, std::string_view text)
{
    char bytes[16];
    return text.size() <= sizeof bytes && ReadAt(in, offset, bytes, static_cast<int>(text.size()))
           && std::memcmp(bytes, text.data(), text.size()) == 0;
}

} // namespace

bool TrailingTags::TagEndingAt(std::istream& in, int end, Tag* tag)
{
    // An appended ID3v2 tag ends in a footer, a copy of its header but for
    // "3DI"; its size counts neither of the two. Taken first: only a header
    // that matches its footer where the size puts it makes the tag.
    char id3[kId3v2HeaderSize];
    if (end >= 2 * kId3v2HeaderSize && ReadAt(in, end - kId3v2HeaderSize, id3, kId3v2HeaderSize)
        && std::memcmp(id3, "3DI", 3) == 0) {
        uint32_t bytes = 0;
        if (ReadSyncSafe32(reinterpret_cast<const uint8_t*>(id3 + 6), &bytes)) {
            const int64_t start = int64_t(end) - bytes - 2 * kId3v2HeaderSize;
            char header[kId3v2HeaderSize];
            if (start >= 0 && ReadAt(in, static_cast<int>(start), header, kId3v2HeaderSize)
                && std::memcmp(header, "ID3", 3) == 0 && std::memcmp(header + 3, id3 + 3, 7) == 0) {
                *tag = {kId3v2, static_cast<int>(start), end};
                return true;
            }
        }
    }

    if (end >= kId3v1Size && HoldsAt(in, end - kId3v1Size, "TAG")) {
        *tag = {kId3v1, end - kId3v1Size, end};
        return true;
    }

    char footer[kApeFooterSize];
    if (end >= kApeFooterSize && ReadAt(in, end - kApeFooterSize, footer, kApeFooterSize)
        && std::memcmp(footer, kApeId.data(), kApeId.size()) == 0) {
        // The size counts the items and the footer, never the header; a
        // header says so in the flags, and is taken only where it stands.
        const auto* fields = reinterpret_cast<const uint8_t*>(footer);
        const uint32_t size = ReadLE32(fields + 12);
        const uint32_t flags = ReadLE32(fields + 20);
        if ((flags & kApeIsHeader) == 0 && size >= kApeFooterSize && size <= static_cast<uint32_t>(end)) {
            int start = end - static_cast<int>(size);
            if ((flags & kApeHasHeader) != 0 && start >= kApeFooterSize && HoldsAt(in, start - kApeFooterSize, kApeId))
                start -= kApeFooterSize;
            *tag = {kApe, start, end};
            return true;
        }
    }

    char trailer[kLyrics3v2Trailer];
    if (end >= kLyrics3v2Trailer + static_cast<int>(kLyricsBegin.size())
        && ReadAt(in, end - kLyrics3v2Trailer, trailer, kLyrics3v2Trailer)
        && std::memcmp(trailer + 6, kLyrics200.data(), kLyrics200.size()) == 0) {
        // The size counts from "LYRICSBEGIN" up to the size's own digits.
        int size = 0;
        bool digits = true;
        for (int i = 0; i < 6; ++i) {
            digits = digits && trailer[i] >= '0' && trailer[i] <= '9';
            size = size * 10 + (trailer[i] - '0');
        }
        const int start = end - kLyrics3v2Trailer - size;
        if (digits && size >= static_cast<int>(kLyricsBegin.size()) && start >= 0 && HoldsAt(in, start, kLyricsBegin)) {
            *tag = {kLyrics3v2, start, end};
            return true;
        }
    }

    const int textEnd = end - static_cast<int>(kLyricsEnd.size());
    if (textEnd >= static_cast<int>(kLyricsBegin.size()) && HoldsAt(in, textEnd, kLyricsEnd)) {
        // No size: "LYRICSBEGIN" is looked for in the text the format allows,
        // from its furthest start on, so that a text naming it stays inside.
        const int from = std::max(0, textEnd - kLyrics3v1Text - static_cast<int>(kLyricsBegin.size()));
        std::string window(static_cast<size_t>(textEnd - from), '\0');
        if (ReadAt(in, from, window.data(), static_cast<int>(window.size()))) {
            const size_t at = window.find(kLyricsBegin);
            if (at != std::string::npos) {
                *tag = {kLyrics3v1, from + static_cast<int>(at), end};
                return true;
            }
        }
    }
    return false;
}

std::vector<TrailingTags::Tag> TrailingTags::Find(std::istream& in, int size)
{
    in.clear();
    const std::streamoff here = in.tellg();
    std::vector<Tag> tags;
    Tag tag{};
    for (int end = size; end > 0 && static_cast<int>(tags.size()) < kMaxTags && TagEndingAt(in, end, &tag);
         end = tag.m_nStart)
        tags.push_back(tag);
    in.clear();
    if (here >= 0)
        in.seekg(here, std::ios::beg);
    return tags;
}

int TrailingTags::AudioEnd(std::istream& in, int size)
{
    const std::vector<Tag> tags = Find(in, size);
    return tags.empty() ? size : tags.back().m_nStart;
}
