#pragma once

#include <cstddef>
#include <functional>
#include <set>
#include <string>
#include <vector>

struct SplitFragment;

// Names the parts of one Split run, in list order: "performer - title" when
// either text is known, else the source's stem with "-%02d" of a running
// count of such untitled parts; always with the source's extension. Every
// name is one file name: the path separator never survives in it, and it
// fits the file system's limit of kMaxNameBytes. A name given to an earlier
// part of the run, or one the caller holds as taken (the open source's own
// file, say), gets " (2)", " (3)", ... before its extension, so that no part
// of a run overwrites another or a file the run reads.
class PartNamer {
public:
    // Whether a name is taken outside the run; none when empty.
    using Taken = std::function<bool(const std::wstring& name)>;

    // A file name's limit in UTF-8 bytes on the file systems of this
    // platform (NAME_MAX).
    static constexpr size_t kMaxNameBytes = 255;

    // `displayName` is the document's file name with its extension;
    // `fileType` its FileType, whose own part extension (".m4a" for MPEG-4
    // audio) comes before the display name's.
    PartNamer(const std::wstring& displayName, int fileType);

    // The names of a whole run, in list order: the check pass and the save
    // pass both use this one list. An empty name is one that cannot be made
    // to fit.
    static std::vector<std::wstring> NamesOf(const std::vector<SplitFragment>& parts, const std::wstring& displayName,
                                             int fileType, const Taken& taken = {});

    // The name of the next part of the list.
    std::wstring Next(const SplitFragment& part, const Taken& taken = {});

    const std::wstring& Extension() const { return m_sExtension; }

    // Stem, "-%02d" of n, extension: talk.mp3 and 3 give talk-03.mp3. These
    // two are shortened to fit, with `suffix` kept before the extension.
    std::wstring UntitledName(int n, const std::wstring& suffix = {}) const;
    std::wstring TitledName(const std::wstring& performer, const std::wstring& title,
                            const std::wstring& suffix = {}) const;

    // The extension with its dot (".mp3"), empty without one; and the name
    // without it.
    static std::wstring ExtensionOf(const std::wstring& name);
    static std::wstring StemOf(const std::wstring& name);
    // The text with every '/' replaced, so it cannot leave the folder.
    static std::wstring FileNameSafe(const std::wstring& text);
    // Bytes of the text in UTF-8.
    static size_t Utf8Bytes(const std::wstring& text);
    // The longest start of the text that takes at most `bytes` in UTF-8,
    // cut between two characters.
    static std::wstring CutToBytes(const std::wstring& text, size_t bytes);

private:
    std::wstring m_sStem;
    std::wstring m_sExtension;
    int m_nUntitled = 0;
    // Names given so far in this run, compared exactly: two names that
    // differ in letter case are two files here.
    std::set<std::wstring> m_Given;
};
