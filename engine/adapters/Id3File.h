#pragma once

#include <cstddef>
#include <string>
#include <vector>

class TagFile;
class ID3_Tag;

// The folder in which the ID3v2 rewrite makes its temporary copy; empty at
// start, set once by the first MP3 controller.
std::wstring ID3_GetTempFolder();
void ID3_SetTempFolder(const std::wstring& folder);

// Links an id3lib tag to a file by its wide name and updates the file's tags.
// id3lib takes narrow names only, so names reach it as UTF-8. Its own ID3v2
// update writes a predictable "<file>.XXXXXX" next to the file and renames
// it; ours renders the tag into memory and rewrites the file through an
// exclusive temporary copy in the ID3 temp folder.
class Id3File {
public:
    // Tag types, as id3lib numbers them.
    static constexpr unsigned kId3v1 = 1;
    static constexpr unsigned kId3v2 = 2;

    explicit Id3File(ID3_Tag& tag) : m_Tag(tag) {}

    // Parses the given tag types from the file; the size of its ID3v2 tag
    // (0 without a name, an unreadable file or no tag, and for kId3v1 alone,
    // which reads the file's last 128 bytes only). An ID3v2 tag that id3lib
    // cannot parse safely is withheld from it: the tag then holds no ID3v2
    // frames of the file, and an update replaces the old tags whole.
    size_t Link(const std::wstring& name, unsigned types);
    // Parses the ID3v2 text frames of the file, for reading only: id3lib is
    // given a copy of the run of tags that holds just those frames (a
    // 100 MB picture takes it 3.4 s to parse). The tag is then linked to no
    // file and cannot be updated. A run that is not safe is withheld.
    void LinkV2Texts(const std::wstring& name);
    // The same two reads over a file the caller opened once for all its tag
    // passes: the text frames, and the ID3v1 tag alone (Link with kId3v1).
    void LinkV2Texts(TagFile& file);
    void LinkId3v1(const std::wstring& name, TagFile& file);
    // True when the last link withheld the file's ID3v2 tag from id3lib.
    bool IsId3v2Withheld() const { return m_bV2Withheld; }
    // Writes the requested tag types into the linked file; the types written.
    // 0 when the file can be neither opened for writing nor created. The
    // ID3v1 tag goes over a "TAG" block at the end, else it is appended.
    unsigned Update(unsigned types);
    // The bytes of one tag type as the file would hold them: ID3v2 with its
    // padding (empty without frames), or the 128 bytes of ID3v1 (empty when
    // id3lib renders anything else).
    static std::vector<unsigned char> Render(ID3_Tag& tag, unsigned type);

    // The exact temporary-name template for a linked name: the ID3 temp
    // folder joined with the name's last component (or the name itself when
    // there is no folder or no "/"), followed by ".XXXXXX".
    static std::wstring MakeTempTemplate(const std::wstring& name);
    // Longest template used, in characters.
    static constexpr size_t kMaxTempName = 1025;

private:
    // Links the tag to the file's last 128 bytes alone.
    void ReadId3v1(TagFile& file);
    // Writes the rendered ID3v2 tag of T bytes: in place when the old tag is
    // exactly T bytes (or the file is empty, or T is 0 with no old tag),
    // otherwise through the temporary copy. False leaves the file unchanged.
    bool RenderV2ToFile(size_t* written);
    // Writes the rendered ID3v1 tag at the end of the file.
    bool WriteV1ToFile();

    ID3_Tag& m_Tag;
    std::wstring m_sName;
    bool m_bV2Withheld = false;
    size_t m_nWithheldSize = 0; // bytes of the withheld tags
};
