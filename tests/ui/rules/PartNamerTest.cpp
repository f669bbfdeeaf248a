#include "ui/rules/PartNamer.h"

#include "engine/FileInfoStruct.h"
#include "engine/SplitFragment.h"

#include <gtest/gtest.h>

namespace {

SplitFragment Part(const wchar_t* performer, const wchar_t* title)
{
    SplitFragment f;
    f.m_sPerformer = performer;
    f.m_sTitle = title;
    return f;
}

TEST(PartNamer, UntitledPartsCountOnlyAmongThemselves)
{
    PartNamer namer(L"talk.mp3", FT_MP3);
    EXPECT_EQ(namer.Next(Part(L"", L"")), L"talk-01.mp3");
    EXPECT_EQ(namer.Next(Part(L"Perf", L"Song")), L"Perf - Song.mp3");
    EXPECT_EQ(namer.Next(Part(L"", L"")), L"talk-02.mp3");
    EXPECT_EQ(namer.Next(Part(L"", L"")), L"talk-03.mp3");
}

TEST(PartNamer, NamesForTextsNumbersAndExtensions)
{
    struct Case {
        const wchar_t* display;
        int type;
        const wchar_t* performer;
        const wchar_t* title;
        int n; // for untitled parts
        const wchar_t* name;
    };
    const Case cases[] = {
        {L"talk.mp3", FT_MP3, L"", L"Title", 0, L" - Title.mp3"},
        {L"talk.mp3", FT_MP3, L"Perf", L"", 0, L"Perf - .mp3"},
        {L"talk.mp3", FT_MP3, L"AC/DC", L"Back/Forth", 0, L"AC-DC - Back-Forth.mp3"},
        {L"talk.mp3", FT_MP3, L"Perf", L"Act 1: Intro", 0, L"Perf - Act 1: Intro.mp3"},
        {L"talk.mp3", FT_MP3, L"", L"", 1, L"talk-01.mp3"},
        {L"talk.mp3", FT_MP3, L"", L"", 10, L"talk-10.mp3"},
        {L"talk.mp3", FT_MP3, L"", L"", 123, L"talk-123.mp3"},
        {L"Talk.MP3", FT_MP3, L"", L"", 2, L"Talk-02.MP3"},
        {L"live.set.mp3", FT_MP3, L"", L"", 1, L"live.set-01.mp3"},
        {L"noext", FT_MP3, L"", L"", 1, L"noext-01"},
        {L"song.mp4", FT_AAC, L"", L"", 1, L"song-01.m4a"},
        {L"song.mp4", FT_AAC, L"P", L"T", 0, L"P - T.m4a"},
        {L"Ünïcode ☃.mp3", FT_MP3, L"", L"", 4, L"Ünïcode ☃-04.mp3"},
    };
    for (const Case& c : cases) {
        PartNamer namer(c.display, c.type);
        const std::wstring name = c.n > 0 ? namer.UntitledName(c.n) : namer.Next(Part(c.performer, c.title));
        EXPECT_EQ(name, c.name) << c.n;
        EXPECT_EQ(name.find(L'/'), std::wstring::npos);
    }
}

} // namespace
