/*
 * Tests PartList, which turns cut lines or silence intervals into parts of a file, drops parts
 * that hold no audio, and keeps what lies outside a selection. Each test builds its input with the
 * helpers below, calls one static PartList function and compares the parts' starts and lengths
 * through Range, so only positions are checked except where the parts' texts matter. Table rows
 * carry a description that is streamed into the failure message, so a failing row can be told
 * apart.
 */
#include "ui/rules/PartList.h"

#include <gtest/gtest.h>

namespace {

// Start and length of one part in milliseconds; the defaulted == lets EXPECT_EQ compare whole
// vectors of them.
struct Range {
    int start;
    int length;
    bool operator==(const Range&) const = default;
};

// Keeps only start and length of each part, so the comparison ignores the texts the parts carry.
std::vector<Range> Ranges(const std::vector<SplitFragment>& parts)
{
    std::vector<Range> out;
    for (const SplitFragment& p : parts)
        out.push_back({p.m_nStart, p.m_nLength});
    return out;
}

// A part with a position only, for the audio filter test; its texts stay at their defaults.
SplitFragment Part(int start, int length)
{
    SplitFragment part;
    part.m_nStart = start;
    part.m_nLength = length;
    return part;
}

// Lets gtest print a Range as {start, length} in failure messages.
void PrintTo(const Range& r, std::ostream* os)
{
    *os << "{" << r.start << ", " << r.length << "}";
}

// The album is derived from the title, so a test can see which line's texts a part took: title
// "first" gives album "album of first".
Split Line(int position, const wchar_t* title = L"", const wchar_t* performer = L"")
{
    Split s;
    s.m_nPosition = position;
    s.m_sTitle = title;
    s.m_sPerformer = performer;
    s.m_sAlbum = std::wstring(L"album of ") + title;
    s.m_sDate = L"1999";
    return s;
}

TEST(PartList, CutLinesCloseThePartsBeforeThemAndHandTheirTextsOn)
{
    struct Case {
        const char* what;
        std::vector<int> lines;
        unsigned int duration;
        std::vector<Range> parts;
    };
    const Case cases[] = {
        {"lines at 0, 30 and 60 s", {0, 30000, 60000}, 90000, {{0, 30000}, {30000, 30000}, {60000, 30000}}},
        {"unsorted", {60000, 30000}, 90000, {{0, 30000}, {30000, 30000}, {60000, 30000}}},
        {"two at one place", {45000, 45000}, 90000, {{0, 45000}, {45000, 45000}}},
        {"a line at the end", {30000, 90000}, 90000, {{0, 30000}, {30000, 60000}}},
        {"a line past the end", {30000, 95000}, 90000, {{0, 30000}, {30000, 65000}}},
        {"no lines", {}, 90000, {}},
    };
    for (const Case& c : cases) {
        std::vector<Split> lines;
        for (int p : c.lines)
            lines.push_back(Line(p));
        EXPECT_EQ(Ranges(PartList::FromCutLines(lines, c.duration)), c.parts) << c.what;
    }
}

TEST(PartList, APartTakesTheTextsOfTheLastLineAtItsStart)
{
    // In list order: the line at 0 names the first part; of the two lines at
    // 45 s the later one names the part after them.
    const std::vector<Split> lines = {Line(45000, L"early", L"A"), Line(0, L"first", L"P"), Line(45000, L"late", L"B")};
    const std::vector<SplitFragment> parts = PartList::FromCutLines(lines, 90000);
    ASSERT_EQ(parts.size(), 2u);
    EXPECT_EQ(parts[0].m_sTitle, L"first");
    EXPECT_EQ(parts[0].m_sPerformer, L"P");
    EXPECT_EQ(parts[0].m_sAlbum, L"album of first");
    EXPECT_EQ(parts[0].m_sDate, L"1999");
    EXPECT_EQ(parts[1].m_sTitle, L"late");
    EXPECT_EQ(parts[1].m_sPerformer, L"B");

    // Without a line at 0 the first part has no texts.
    const std::vector<SplitFragment> plain = PartList::FromCutLines({Line(30000, L"second")}, 90000);
    // Even without a line at 0 there is a part from 0 to the first line, 0..30000, and then
    // 30000..90000.
    ASSERT_EQ(plain.size(), 2u);
    EXPECT_TRUE(plain[0].m_sTitle.empty());
    // The album is empty too, so the first part takes nothing from any line.
    EXPECT_TRUE(plain[0].m_sAlbum.empty());
    EXPECT_EQ(plain[1].m_sTitle, L"second");
}

TEST(PartList, SilencesLeaveTheStretchesOfSoundBetweenThem)
{
    struct Case {
        const char* what;
        std::vector<SilenceInterval> silences;
        std::vector<Range> parts;
    };
    // The sound between silences becomes the parts: {10000, 2000} and {50000, 5000} over 90000
    // give {0, 10000}, {12000, 38000} and {55000, 35000}. Silences are put in order first; of
    // equal starts only the first listed counts, so the longer {10000, 30000} is ignored. A
    // silence inside another adds nothing, and one reaching or passing the end leaves no part
    // after it.
    const Case cases[] = {
        {"two inside", {{50000, 5000}, {10000, 2000}}, {{0, 10000}, {12000, 38000}, {55000, 35000}}},
        {"one at the start", {{0, 3000}, {50000, 5000}}, {{3000, 47000}, {55000, 35000}}},
        {"one reaching the end", {{10000, 2000}, {85000, 5000}}, {{0, 10000}, {12000, 73000}}},
        {"one past the end", {{10000, 2000}, {85000, 9000}}, {{0, 10000}, {12000, 73000}}},
        {"equal starts keep the first", {{10000, 2000}, {10000, 30000}}, {{0, 10000}, {12000, 78000}}},
        {"one inside another", {{10000, 20000}, {15000, 2000}}, {{0, 10000}, {30000, 60000}}},
        {"touching", {{10000, 2000}, {12000, 3000}}, {{0, 10000}, {15000, 75000}}},
        {"none", {}, {}},
    };
    for (const Case& c : cases)
        EXPECT_EQ(Ranges(PartList::FromSilences(c.silences, 90000)), c.parts) << c.what;
}

TEST(PartList, OrderedSilencesKeepTheFirstOfEqualStarts)
{
    // Sorted by start, and of each start only the first listed stays, whatever its length, even
    // the zero-length {30000, 0}.
    const std::vector<SilenceInterval> ordered = PartList::OrderedSilences(
        {{30000, 0}, {10000, 2000}, {30000, 7}, {10000, 9}, {5, 1}});
    const std::vector<SilenceInterval> expected = {{5, 1}, {10000, 2000}, {30000, 0}};
    EXPECT_EQ(ordered, expected);
}

// Only the parts the engine would write no audio for are left out; the
// others stay, however short.
TEST(PartList, PartsWithoutAudioAreLeftOut)
{
    const double frame = 26.122448979591837; // 1152 samples at 44.1 kHz
    // The engine's MP3 rule: the frames whose start lies in the part.
    const PartList::HoldsAudio holds = [frame](const SplitFragment& part) {
        // A part holds audio when a frame boundary lies in (start, start + length]: Part(0, 10)
        // ends at 10, below 26.12, so both quotients are 0 and it goes, while Part(10, 17) ends at
        // 27 and reaches frame 1. Part(53, 1) stays within frame 2 and goes.
        return static_cast<int>((part.m_nStart + part.m_nLength) / frame) > static_cast<int>(part.m_nStart / frame);
    };
    const std::vector<SplitFragment> parts = {
        Part(0, 10), Part(10, 17),   Part(27, 10),  Part(37, 16),
        Part(53, 1), Part(54, 1017), Part(1071, 1), Part(1072, 0),
    };
    EXPECT_EQ(Ranges(PartList::HoldingAudio(parts, holds)),
              (std::vector<Range>{{10, 17}, {37, 16}, {54, 1017}, {1071, 1}}));
    // Without an answer every part with a length stays.
    EXPECT_EQ(PartList::HoldingAudio(parts, nullptr).size(), parts.size() - 1);
}

TEST(PartList, ARemoveKeepsWhatLiesOutsideTheSelection)
{
    // Removing [start, start + length) from a file of 10000 keeps the parts before and after it,
    // clipped to the file: from -50 with 100 the removal covers 0..50 and {50, 9950} is kept; a
    // selection past the end keeps the whole file, and one covering the file keeps nothing.
    const struct {
        int start, length;
        std::vector<Range> kept;
    } cases[] = {
        {1000, 2000, {{0, 1000}, {3000, 7000}}},
        {0, 2000, {{2000, 8000}}},
        {8000, 5000, {{0, 8000}}}, // past the end
        {0, 10000, {}},
        {-50, 100, {{50, 9950}}},
        {12000, 100, {{0, 10000}}},
    };
    for (const auto& c : cases)
        EXPECT_EQ(Ranges(PartList::OutsideSelection(c.start, c.length, 10000)), c.kept) << c.start << " + " << c.length;
}

} // namespace
