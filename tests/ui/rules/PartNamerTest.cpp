/*
 * Tests PartNamer, which names the output files of a split from each part's performer and title
 * or, for a part without texts, from the source's display name and a running number. Next names
 * parts one at a time and counts untitled parts among themselves; NamesOf names a whole run and
 * numbers a name already given to an earlier part or reported by the optional Taken callback.
 * Names keep the display name's extension, or m4a for FT_AAC, have '/' replaced by '-', and are
 * cut at character boundaries so their UTF-8 stays within kMaxNameBytes.
 */
#include "ui/rules/PartNamer.h"

#include "engine/FileInfoStruct.h"
#include "engine/SplitFragment.h"
#include "engine/StringConv.h"

#include <gtest/gtest.h>

#include <algorithm>
#include <set>

namespace {

// A part carrying just the two texts the names are built from.
SplitFragment Part(const wchar_t* performer, const wchar_t* title)
{
    SplitFragment f;
    f.m_sPerformer = performer;
    f.m_sTitle = title;
    return f;
}

TEST(PartNamer, UntitledPartsCountOnlyAmongThemselves)
{
    // Untitled names take the stem of the display name and a two-digit counter; the titled part
    // between them does not advance it, so the third untitled call gives talk-03 only after
    // talk-02.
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
    // A part with either text gets "performer - title" even when the other is empty, while an
    // untitled part gets stem-NN with at least two digits, 123 staying three. Only the part after
    // the last dot is the extension, kept in its own case, and a display name without one gives a
    // name without one. A '/' becomes '-', while ':' is kept as written.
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
        // n above 0 asks for the untitled form directly, bypassing Next's own counter.
        const std::wstring name = c.n > 0 ? namer.UntitledName(c.n) : namer.Next(Part(c.performer, c.title));
        EXPECT_EQ(name, c.name) << c.n;
        // No name may contain a path separator, whichever form produced it.
        EXPECT_EQ(name.find(L'/'), std::wstring::npos);
    }
}

} // namespace

namespace {

// Names a run against talk.mp3 as MP3 unless a test needs another display name, with no Taken
// callback.
std::vector<std::wstring> Names(const std::vector<SplitFragment>& parts, const wchar_t* display = L"talk.mp3")
{
    return PartNamer::NamesOf(parts, display, FT_MP3);
}

TEST(PartNamer, ANameGivenToAnEarlierPartGetsTheNextNumber)
{
    struct Case {
        const char* what;
        std::vector<SplitFragment> parts;
        std::vector<std::wstring> names;
    };
    // A repeat gets " (n)" before the extension with the next unused n. Names are compared after
    // '/' is replaced, so AC/DC and AC-DC meet and the second gets (2). A title ending in " (2)"
    // is not read as a number, so once "P - T (2)" is given, that text gets a (2) of its own.
    // Untitled names differ by their counter and never get a number.
    const Case cases[] = {
        {"one repeat",
         {Part(L"Same", L"Name"), Part(L"Same", L"Name"), Part(L"Same", L"Other")},
         {L"Same - Name.mp3", L"Same - Name (2).mp3", L"Same - Other.mp3"}},
        {"three alike, apart",
         {Part(L"P", L"T"), Part(L"", L""), Part(L"P", L"T"), Part(L"P", L"T")},
         {L"P - T.mp3", L"talk-01.mp3", L"P - T (2).mp3", L"P - T (3).mp3"}},
        // A text that reads like a numbered name is not given that name twice.
        {"a title with a number of its own",
         {Part(L"P", L"T"), Part(L"P", L"T"), Part(L"P", L"T (2)")},
         {L"P - T.mp3", L"P - T (2).mp3", L"P - T (2) (2).mp3"}},
        // Names compare exactly, as the file system does.
        {"letter case", {Part(L"P", L"Name"), Part(L"P", L"NAME")}, {L"P - Name.mp3", L"P - NAME.mp3"}},
        {"a stand-in for '/' meeting a '-'",
         {Part(L"AC/DC", L"X"), Part(L"AC-DC", L"X")},
         {L"AC-DC - X.mp3", L"AC-DC - X (2).mp3"}},
        {"untitled parts are never renumbered", {Part(L"", L""), Part(L"", L"")}, {L"talk-01.mp3", L"talk-02.mp3"}},
    };
    for (const Case& c : cases)
        EXPECT_EQ(Names(c.parts), c.names) << c.what;
}

TEST(PartNamer, ANameTakenOutsideTheRunIsNumberedAsAnEarlierPartsName)
{
    struct Case {
        const char* what;
        std::set<std::wstring> taken;
        std::vector<SplitFragment> parts;
        std::vector<std::wstring> names;
    };
    // A name the callback reports counts as given: with "P - A.mp3" taken the first part already
    // gets (2), and with (2) taken too the run goes on at (3) and (4). Untitled names are checked
    // the same way and gain a number after their counter, as talk-02 (2).
    const Case cases[] = {
        {"the source's own name",
         {L"P - A.mp3"},
         {Part(L"P", L"A"), Part(L"P", L"B")},
         {L"P - A (2).mp3", L"P - B.mp3"}},
        {"the number taken too",
         {L"P - A.mp3", L"P - A (2).mp3"},
         {Part(L"P", L"A"), Part(L"P", L"A")},
         {L"P - A (3).mp3", L"P - A (4).mp3"}},
        {"an untitled name", {L"talk-02.mp3"}, {Part(L"", L""), Part(L"", L"")}, {L"talk-01.mp3", L"talk-02 (2).mp3"}},
        {"nothing taken", {}, {Part(L"P", L"A"), Part(L"P", L"A")}, {L"P - A.mp3", L"P - A (2).mp3"}},
    };
    for (const Case& c : cases) {
        std::vector<std::wstring> asked;
        // Records each name asked about, so the test can check that every returned name went
        // through the callback.
        const PartNamer::Taken taken = [&](const std::wstring& name) {
            asked.push_back(name);
            return c.taken.count(name) != 0;
        };
        EXPECT_EQ(PartNamer::NamesOf(c.parts, L"talk.mp3", FT_MP3, taken), c.names) << c.what;
        // Every name given was asked about.
        for (const std::wstring& name : c.names)
            EXPECT_NE(std::find(asked.begin(), asked.end(), name), asked.end()) << c.what;
    }
}

TEST(PartNamer, CutsAtACharacterBoundary)
{
    // 1, 2, 3 and 4 bytes in UTF-8.
    const std::wstring text = L"a\u00E9\u2603\U0001D11E";
    // 1 + 2 + 3 + 4 = 10 bytes.
    EXPECT_EQ(PartNamer::Utf8Bytes(text), 10u);
    // A cut keeps the longest prefix of whole characters within the byte limit: 5 bytes hold a and
    // é, 3 bytes, but not the 3-byte snowman, which needs 6; a limit above the text's size returns
    // it unchanged.
    const struct {
        size_t bytes;
        std::wstring cut;
    } cases[] = {{0, L""},
                 {1, L"a"},
                 {2, L"a"},
                 {3, L"a\u00E9"},
                 {5, L"a\u00E9"},
                 {6, L"a\u00E9\u2603"},
                 {9, L"a\u00E9\u2603"},
                 {10, text},
                 {99, text}};
    for (const auto& c : cases)
        EXPECT_EQ(PartNamer::CutToBytes(text, c.bytes), c.cut) << c.bytes;
}

TEST(PartNamer, ALongNameIsShortenedToFitTheFileSystem)
{
    const std::wstring a120(120, L'a');
    const std::wstring b150(150, L'b');
    const std::wstring e200(200, L'\u00E9');        // 2 bytes each
    const std::wstring snow200(200, L'\u2603');     // 3 bytes each
    const std::wstring clef100(100, L'\U0001D11E'); // 4 bytes each
    struct Case {
        const char* what;
        std::vector<SplitFragment> parts;
        const wchar_t* display;
        // Characters of the performer and title each name keeps; -1 for an
        // untitled name.
        std::vector<std::pair<size_t, size_t>> kept;
        std::vector<std::wstring> suffixes;
    };
    // The shorter text is kept whole where it fits and the longer takes the rest: 120 + 128 = 248.
    // When both are long, each side keeps at most half, 124 bytes, cut at a character: 62 × 2 =
    // 124 and 41 × 3 = 123. A title alone keeps 62 × 4 = 248, and a 2-byte title leaves 246 bytes,
    // 123 characters, to the performer.
    const Case cases[] = {
        // 248 bytes of room: the shorter performer is kept whole.
        {"120 and 150 ASCII", {Part(a120.c_str(), b150.c_str())}, L"talk.mp3", {{120, 128}}, {L""}},
        {"150 and 120 ASCII", {Part(b150.c_str(), a120.c_str())}, L"talk.mp3", {{128, 120}}, {L""}},
        {"two bytes and three", {Part(e200.c_str(), snow200.c_str())}, L"talk.mp3", {{62, 41}}, {L""}},
        {"four bytes, title only", {Part(L"", clef100.c_str())}, L"talk.mp3", {{0, 62}}, {L""}},
        {"a short title keeps all of it", {Part(e200.c_str(), L"Hi")}, L"talk.mp3", {{123, 2}}, {L""}},
        // Texts that differ past the cut give one name: numbered after the cut.
        {"alike once shortened",
         {Part(a120.c_str(), (b150 + L"1").c_str()), Part(a120.c_str(), (b150 + L"2").c_str()),
          Part(a120.c_str(), (b150 + L"3").c_str())},
         L"talk.mp3",
         {{120, 128}, {120, 124}, {120, 124}},
         {L"", L" (2)", L" (3)"}},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.what);
        const std::vector<std::wstring> names = Names(c.parts, c.display);
        ASSERT_EQ(names.size(), c.kept.size());
        for (size_t i = 0; i < names.size(); ++i) {
            const SplitFragment& part = c.parts[i];
            // Expected names are rebuilt from the parts' own texts, so only the kept counts and
            // the suffixes are tabled.
            const std::wstring expected = part.m_sPerformer.substr(0, c.kept[i].first) + L" - "
                                          + part.m_sTitle.substr(0, c.kept[i].second) + c.suffixes[i] + L".mp3";
            EXPECT_EQ(names[i], expected) << i;
            EXPECT_LE(PartNamer::Utf8Bytes(names[i]), PartNamer::kMaxNameBytes) << i;
            EXPECT_FALSE(WStringToUtf8(names[i]).empty()) << i;
        }
    }
}

TEST(PartNamer, AnUntitledNameShortensTheStemAndANameThatCannotFitIsEmpty)
{
    const std::wstring stem(251, L'\u00E9'); // far over the limit, as no real file name is
    const std::vector<std::wstring> names = Names({Part(L"", L"")}, (stem + L".mp3").c_str());
    ASSERT_EQ(names.size(), 1u);
    // The stem keeps 124 two-byte characters, 248 bytes, before "-01.mp3".
    EXPECT_EQ(names[0], stem.substr(0, 124) + L"-01.mp3");
    EXPECT_LE(PartNamer::Utf8Bytes(names[0]), PartNamer::kMaxNameBytes);

    // An extension that leaves no room for " - " gives no name at all.
    const std::wstring display = L"x." + std::wstring(253, L'e');
    // The result is one empty name, not an empty list, so names still line up with parts.
    EXPECT_EQ(Names({Part(L"P", L"T")}, display.c_str()), std::vector<std::wstring>{L""});
}

} // namespace
