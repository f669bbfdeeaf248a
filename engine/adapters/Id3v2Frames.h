#pragma once

#include <cstddef>
#include <cstdint>
#include <string>
#include <vector>

class TagFile;

// The frames of an ID3v2.3 or ID3v2.4 tag at the start of a file, read by
// our own code. id3lib 3.8.3 parses no ID3v2.4 tag at all (it finds no
// frames in one) and keeps no usable text of UTF-16BE or UTF-8 fields, so
// texts it cannot give are taken from here.
class Id3v2Frames {
public:
    struct Frame {
        std::string m_sId;                 // four characters
        std::vector<unsigned char> m_Body; // unsynchronisation undone, flag bytes removed
    };

    // Whether id3lib may parse the run of ID3v2 tags at the start of a file
    // (it parses every tag of the run and passes zero bytes before and
    // between them). Not when a frame is compressed or encrypted (id3lib
    // 3.8.3 crashes in its zlib reader on such frames), a frame runs past its
    // tag, a tag past the end of the file, a size is no sync-safe number, or
    // an extended header is laid out otherwise than id3lib reads it. Every
    // frame of every tag is looked at, one tag in memory at a time at most.
    // `size` receives the bytes of the whole run, 0 without a tag. A file
    // that cannot be read counts as safe, size 0. When safe, `texts` (if
    // given) receives the tags that id3lib parses with their text frames
    // (texts, comments, user links) only, for id3lib to read in memory.
    static bool IsSafeForId3lib(const std::wstring& path, size_t* size, std::vector<unsigned char>* texts = nullptr);
    static bool IsSafeForId3lib(TagFile& file, size_t* size, std::vector<unsigned char>* texts = nullptr);

    // Reads and parses the tag at the start of the file, reading no more
    // than the file holds whatever the tag's size says. False when the file
    // cannot be read or starts with no ID3v2.3 or ID3v2.4 tag.
    bool Read(const std::wstring& path);
    bool Read(TagFile& file);
    // The same for a tag that starts `offset` bytes into the file (one
    // appended to the audio).
    bool ReadAt(TagFile& file, uintmax_t offset);
    // Parses a tag from its 10-byte header on; the bytes may run past the tag.
    bool Parse(const std::vector<unsigned char>& bytes);

    int GetMajorVersion() const { return m_nMajor; }
    // The frames whose texts GetText gives (text frames, comments, user
    // links); others, such as pictures, are passed over unread.
    const std::vector<Frame>& GetFrames() const { return m_Frames; }

    // The first frame with the id; for "COMM" the first one with an empty
    // description (others hold player data such as "iTunNORM"), else the first.
    // ID3v2.4 keeps the year in "TDRC": a lookup of "TYER" falls back to it.
    const Frame* Find(const std::string& id) const;

    // The text of a frame: the first string of a text frame, the text of a
    // comment, the URL of a user link; at most 1024 characters.
    static std::wstring GetText(const Frame& frame);
    // True for a comment or user link whose description is empty.
    static bool HasEmptyDescription(const Frame& frame);

private:
    int m_nMajor = 0;
    std::vector<Frame> m_Frames;
};
