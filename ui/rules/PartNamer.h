#pragma once

#include <string>

struct SplitFragment;

// Names the parts of one Split run, in list order: "performer - title" when
// either text is known, else the source's stem with "-%02d" of a running
// count of such untitled parts; always with the source's extension. Every
// name is one file name: the path separator never survives in it.
class PartNamer {
public:
    // `displayName` is the document's file name with its extension;
    // `fileType` its FileType, whose own part extension (".m4a" for MPEG-4
    // audio) comes before the display name's.
    PartNamer(const std::wstring& displayName, int fileType);

    // The name of the next part of the list.
    std::wstring Next(const SplitFragment& part);

    const std::wstring& Extension() const { return m_sExtension; }

    // Stem, "-%02d" of n, extension: talk.mp3 and 3 give talk-03.mp3.
    std::wstring UntitledName(int n) const;
    std::wstring TitledName(const std::wstring& performer, const std::wstring& title) const;

    // The extension with its dot (".mp3"), empty without one; and the name
    // without it.
    static std::wstring ExtensionOf(const std::wstring& name);
    static std::wstring StemOf(const std::wstring& name);
    // The text with every '/' replaced, so it cannot leave the folder.
    static std::wstring FileNameSafe(const std::wstring& text);

private:
    std::wstring m_sStem;
    std::wstring m_sExtension;
    int m_nUntitled = 0;
};
