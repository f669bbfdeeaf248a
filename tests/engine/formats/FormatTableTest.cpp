/*
 * Tests the format table: the exact extension lists each window offers, the extension given to
 * parts, one row per audio type with no extension shared between rows, case-insensitive extension
 * lookup, and the header sniffs. All checks go through FormatRows, FindFormat,
 * FindFormatByExtension, PartExtension and each row's m_pSniff. The cue and unknown types have no
 * row.
 */
#include "engine/formats/FormatTable.h"

#include "engine/StringConv.h"
#include "tests/support/FormatSamples.h"
#include "tests/support/TestSupport.h"

#include <gtest/gtest.h>

#include <cwctype>
#include <set>

namespace {

using Extensions = std::vector<std::wstring>;

TEST(FormatTable, WindowListsAreTheTablesOwn)
{
    // MP3 leads, as the window has always offered it first.
    EXPECT_EQ(WindowExtensions(kListOpenPanel), (Extensions{L"mp3", L"wav", L"wave", L"cue"}));
    // The lists are compared as vectors, so both order and content must match.
    EXPECT_EQ(WindowExtensions(kListOpenRoutine),
              (Extensions{L"mp3", L"m4a", L"m4b", L"m4r", L"aac", L"wav", L"wave", L"cue"}));
    EXPECT_EQ(WindowExtensions(kListSheetAudio), (Extensions{L"mp3", L"m4a", L"m4b", L"m4r", L"aac", L"wav", L"wave"}));
}

TEST(FormatTable, PartsOfMpeg4AudioTakeTheirOwnExtension)
{
    // Only the AAC row yields ".m4a"; every other row, and the cue and unknown types that have no
    // row, yield an empty extension.
    for (const FormatRow& row : FormatRows())
        EXPECT_EQ(PartExtension(row.m_nType), row.m_nType == FT_AAC ? L".m4a" : L"") << FormatName(row);
    for (int type : {FT_CUE, FT_UNKNOWN})
        EXPECT_EQ(PartExtension(type), L"") << type;
}

TEST(FormatTable, EveryAudioTypeHasOneRowAndNoExtensionIsClaimedTwice)
{
    std::set<std::wstring> claimed;
    for (const FormatRow& row : FormatRows()) {
        // FindFormat must return the address of this very row, so two rows for one type would fail
        // here.
        EXPECT_EQ(FindFormat(row.m_nType), &row);
        // insert returns false for an extension already in the set, so an extension listed in two
        // rows, or twice in one row, fails.
        for (const std::wstring& ext : row.m_Extensions)
            EXPECT_TRUE(claimed.insert(ext).second) << "claimed twice";
    }
    EXPECT_EQ(FindFormat(FT_CUE), nullptr);
    EXPECT_EQ(FindFormat(FT_UNKNOWN), nullptr);
}

TEST(FormatTable, ExtensionsMatchIgnoringCase)
{
    struct Case {
        const wchar_t* ext;
        int type;
    };
    // "wav2" and "mp" show that a match must be whole rather than by prefix, "cue" has no row, and
    // an empty extension matches nothing.
    const Case cases[] = {{L"mp3", FT_MP3}, {L"Mp3", FT_MP3}, {L"WAVE", FT_WAV}, {L"wav", FT_WAV}, {L"M4B", FT_AAC},
                          {L"aac", FT_AAC}, {L"wav2", -1},    {L"mp", -1},       {L"cue", -1},     {L"", -1}};
    for (const Case& c : cases) {
        const FormatRow* row = FindFormatByExtension(c.ext);
        EXPECT_EQ(row ? row->m_nType : -1, c.type) << std::wstring(c.ext).size();
    }
    // Every extension of every row, in lower, upper and mixed case.
    for (const FormatRow& row : FormatRows()) {
        SCOPED_TRACE(FormatName(row));
        for (const std::wstring& ext : row.m_Extensions) {
            std::wstring upper = ext;
            std::wstring mixed = ext;
            // Upper-cases every even position, so "wave" becomes "WaVe".
            for (size_t i = 0; i < ext.size(); ++i) {
                upper[i] = static_cast<wchar_t>(std::towupper(ext[i]));
                if (i % 2 == 0)
                    mixed[i] = upper[i];
            }
            for (const std::wstring& variant : {ext, upper, mixed})
                EXPECT_EQ(FindFormatByExtension(variant), &row) << WStringToUtf8(variant);
        }
    }
}

TEST(FormatTable, SniffsLookAtTheFirstBytesOnly)
{
    // Returns the type of the first row whose sniff accepts the 15 bytes, or -1 when none does;
    // rows without a sniff are skipped.
    auto sniffed = [](const unsigned char* head) {
        for (const FormatRow& row : FormatRows())
            if (row.m_pSniff && row.m_pSniff(head, 15))
                return static_cast<int>(row.m_nType);
        return -1;
    };
    const unsigned char wav[15] = {'R', 'I', 'F', 'F', 0, 0, 0, 0, 'W', 'A', 'V', 'E', 'f', 'm', 't'};
    // A RIFF file of another form type must not pass as WAV, so the sniff has to look past the
    // first four bytes.
    const unsigned char riff[15] = {'R', 'I', 'F', 'F', 0, 0, 0, 0, 'A', 'V', 'I', ' ', 'L', 'I', 'S'};
    const unsigned char sync[15] = {0xFF, 0xFB};
    // The array's remaining bytes are zero; 0xDF clears the top-three sync bits that 0xFB sets in
    // the second byte, so this is no MPEG sync.
    const unsigned char noSync[15] = {0xFF, 0xDF};
    const unsigned char id3[15] = {'I', 'D', '3', 3};
    EXPECT_EQ(sniffed(wav), FT_WAV);
    EXPECT_EQ(sniffed(riff), -1);
    EXPECT_EQ(sniffed(sync), FT_MP3);
    EXPECT_EQ(sniffed(noSync), -1);
    EXPECT_EQ(sniffed(id3), FT_MP3);
    // A real file of each format is taken by its own sniff alone, and by none
    // where the extension decides.
    for (const FormatRow& row : FormatRows()) {
        SCOPED_TRACE(FormatName(row));
        const std::vector<unsigned char> head = ReadFileBytes(FixturePath(FormatFixture(row)));
        ASSERT_GE(head.size(), 15u);
        // Rows with no sniff are left to their extension, so their real files must be taken by no
        // sniff at all.
        EXPECT_EQ(sniffed(head.data()), row.m_pSniff ? static_cast<int>(row.m_nType) : -1);
    }
}

} // namespace
