#pragma once

#include "engine/FileInfoStruct.h"

#include <string>
#include <vector>

class ID3_Tag;
class Id3v2Frames;
class TagFile;

// Maps the tag texts of a FileInfoStruct to ID3 frames and back. Rows, in
// order: TIT2 title, TPE1 artist, TALB album, COMM comment, TCON genre,
// TRCK track, TYER year (the seven common rows, also in ID3v1), then the
// ID3v2-only TPOS, TBPM, TCOM, TPUB, TCOP and WXXX (its URL).
class Id3TagMapper {
public:
    // Reads the ID3v2 tag, then the ID3v1 tag: common rows fill only empty
    // texts (ID3v2 wins, ID3v1 fills the gaps, texts of an earlier read stay);
    // ID3v2-only rows are always replaced, an absent frame giving "".
    static void ReadTags(const std::wstring& path, FileInfoStruct& info);
    // The same through `fd`, open on the file at `path`, which stays open.
    // A file that starts with no ID3v2 tag has the texts of the one at
    // `appendedId3v2` (an offset, -1 for none) read in its place, the tag
    // appended to its audio.
    static void ReadTags(const std::wstring& path, int fd, FileInfoStruct& info, int appendedId3v2 = -1);

    // A tag of a new part, rendered for the writer to put around its audio:
    // the ID3v2 tag that leads the file, or the ID3v1 tag that ends it.
    // Empty when the texts give none.
    static std::vector<unsigned char> RenderTag(const FileInfoStruct& info, bool id3v1);

    // The tags of a part written without them: ID3v1 first (over a "TAG" block already at
    // the end, else appended), then, only when that worked, ID3v2. True when
    // the ID3v2 tag was written. The file must exist.
    static bool WriteTags(const std::wstring& path, const FileInfoStruct& info);

    // Both tags written back into a source; true when either was written.
    static bool SaveTags(const std::wstring& path, const FileInfoStruct& info);

    // The text of one frame (an id3lib frame id). The first frame with the id
    // is used; of several COMM frames, the first with an empty description.
    // Encoding 0 is taken as Windows-1251, 1 through id3lib; UTF-16BE and
    // UTF-8 fields, and every field of an ID3v2.4 tag, come from `raw`.
    static std::wstring ReadTagText(ID3_Tag& tag, int frameId, const Id3v2Frames* raw);

    // Puts one text into a tag: an empty text removes the frame; ID3v1 text
    // is Windows-1251 (a text the code page cannot hold leaves the field
    // blank), ID3v2 text UTF-16; a written comment is in English ("eng").
    static void SetId3Frame(ID3_Tag& tag, int frameId, const std::wstring& text, bool id3v1);
    static void WriteId3v1Frames(ID3_Tag& tag, const FileInfoStruct& info);
    static void WriteId3v2Frames(ID3_Tag& tag, const FileInfoStruct& info);

private:
    static void ReadTags(const std::wstring& path, TagFile& head, FileInfoStruct& info, int appendedId3v2);
    // The one road of both writes: ID3v1, then ID3v2 (not when `needId3v1`
    // and the ID3v1 tag failed); the Id3File types written.
    static unsigned WriteBothTags(const std::wstring& path, const FileInfoStruct& info, bool needId3v1);
};
