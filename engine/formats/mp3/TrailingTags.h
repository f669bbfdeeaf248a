#pragma once

#include <istream>
#include <vector>

// The tags that follow the audio of an MP3 file, found from its end as tag
// readers find them: ID3v1, APEv2 (with or without its header), Lyrics3 v1
// and v2, and an ID3v2 tag with a footer, in any order, each peeled off the
// end in turn. Whatever their
// bytes hold, nothing behind the first of them is audio.
class TrailingTags {
public:
    enum Kind { kId3v1, kApe, kLyrics3v1, kLyrics3v2, kId3v2 };
    struct Tag {
        Kind m_nKind;
        int m_nStart; // offset of its first byte
        int m_nEnd;   // one past its last byte
    };

    // A file ends in a few tags; a longer chain is junk, not tags.
    static constexpr int kMaxTags = 32;
    // Lyrics3 v1 holds at most this many bytes of text.
    static constexpr int kLyrics3v1Text = 5100;

    // The tags of a file of `size` bytes, the last one first. Every size a
    // tag states is checked against the file; `in` is left cleared, at the
    // position it had.
    static std::vector<Tag> Find(std::istream& in, int size);
    // Where the audio ends: the start of the first trailing tag, else `size`.
    static int AudioEnd(std::istream& in, int size);

private:
    // The tag that ends at `end`, if any.
    static bool TagEndingAt(std::istream& in, int end, Tag* tag);
};
