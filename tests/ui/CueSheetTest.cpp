/*
 * Exercises CueSheet from file bytes to parsed tracks: ReadText turns a file into text ending in a
 * line end, and Parse turns that text into CueTrack records. Further tests cover
 * frame-to-millisecond conversion, UTF-8 trimming, path joining and audio name checks. Most tests
 * go through ParseBytes, which writes the bytes to a temporary file so ReadText and Parse run in
 * the order the code needs. Fixtures such as LongSheet build sheets whose expected titles and
 * start times follow from the track number, so any track read out of place shows up.
 */
#include "ui/CueSheet.h"

#include "tests/support/TestSupport.h"

#include <gtest/gtest.h>

#include <string>

#include <sys/stat.h>
#include <unistd.h>

namespace {

// A disc-level PERFORMER, TITLE and REM DATE that each track inherits unless it sets its own.
// Track 3 has a pregap INDEX 00 before its INDEX 01, track 4 starts one frame in, and track 5 has
// only an INDEX 00.
const char kSheet[] = "REM DATE 1987\n"
                      "PERFORMER \"Disc Band\"\n"
                      "TITLE \"Disc Title\"\n"
                      "FILE \"talk.mp3\" MP3\n"
                      "  TRACK 01 AUDIO\n"
                      "    TITLE \"Opening\"\n"
                      "    INDEX 01 00:00:00\n"
                      "  TRACK 02 AUDIO\n"
                      "    TITLE \"Second\"\n"
                      "    PERFORMER \"Guest\"\n"
                      "    REM DATE 1990\n"
                      "    INDEX 01 01:02:30\n"
                      "  TRACK 03 AUDIO\n"
                      "    INDEX 00 02:00:00\n"
                      "    INDEX 01 02:02:00\n"
                      "  TRACK 04 AUDIO\n"
                      "    INDEX 01 00:00:01\n"
                      "  TRACK 05 AUDIO\n"
                      "    INDEX 00 03:00:00\n";

// Goes through a real file rather than calling Parse directly, so ReadText's encoding handling is
// part of each test. On any failure it records the failed expectation and returns an empty vector,
// which the caller's size assertion then stops on.
std::vector<CueTrack> ParseBytes(const std::string& bytes)
{
    ScopedTempDir tmp;
    const std::string path = tmp.File("sheet.cue");
    EXPECT_TRUE(WriteFileBytes(path, std::vector<unsigned char>(bytes.begin(), bytes.end())));
    const std::optional<std::string> text = CueSheet::ReadText(QString::fromStdString(path));
    EXPECT_TRUE(text.has_value());
    if (!text)
        return {};
    const std::optional<std::vector<CueTrack>> tracks = CueSheet::Parse(*text);
    EXPECT_TRUE(tracks.has_value());
    return tracks.value_or(std::vector<CueTrack>());
}

TEST(CueSheet, TracksTakeTheDiscsTextsWhereTheyHaveNone)
{
    const std::vector<CueTrack> tracks = ParseBytes(kSheet);
    ASSERT_EQ(tracks.size(), 5u);
    struct Expected {
        long frames;
        int ms;
        const wchar_t* title;
        const wchar_t* performer;
        const wchar_t* date;
    };
    // Start frames are (minutes*60+seconds)*75+frames. So 01:02:30 gives 62*75+30 = 4680, which is
    // 62400 ms, and 02:02:00 gives 9150 because INDEX 01 wins over INDEX 00. One frame comes out
    // as 13 ms, and a track with only INDEX 00 gets -1 frames and -13 ms.
    const Expected expected[] = {
        {0, 0, L"Opening", L"Disc Band", L"1987"},  {4680, 62400, L"Second", L"Guest", L"1990"},
        {9150, 122000, L"", L"Disc Band", L"1987"}, {1, 13, L"", L"Disc Band", L"1987"},
        {-1, -13, L"", L"Disc Band", L"1987"},
    };
    for (size_t i = 0; i < tracks.size(); ++i) {
        const CueTrack& t = tracks[i];
        EXPECT_TRUE(t.m_bHasFile) << i;
        EXPECT_EQ(t.m_sFile, L"talk.mp3") << i;
        EXPECT_EQ(t.m_nStartFrames, expected[i].frames) << i;
        EXPECT_EQ(CueSheet::PositionMs(t.m_nStartFrames), expected[i].ms) << i;
        EXPECT_EQ(t.m_sTitle, expected[i].title) << i;
        EXPECT_EQ(t.m_sPerformer, expected[i].performer) << i;
        EXPECT_EQ(t.m_sAlbum, L"Disc Title") << i;
        EXPECT_EQ(t.m_sDate, expected[i].date) << i;
    }
}

TEST(CueSheet, EncodingsByMarkOrUtf8ElseRawBytes)
{
    const std::string body = "TITLE \"Diskü\"\nFILE \"a.mp3\" MP3\n TRACK 01 AUDIO\n  TITLE \"Привет ☃\"\n"
                             "  INDEX 01 00:00:00\n";
    // Re-encodes the body as UTF-16LE after the FF FE mark, low byte first; each character is in
    // the BMP, so it takes exactly one code unit.
    std::string utf16 = "\xFF\xFE";
    for (char32_t c : QString::fromUtf8(body.c_str()).toStdU32String()) {
        const char16_t u = static_cast<char16_t>(c); // all in the BMP
        utf16 += static_cast<char>(u & 0xFF);
        utf16 += static_cast<char>(u >> 8);
    }
    // The same title in Windows-1251, with a plain ASCII file name.
    const std::string cp1251 = "FILE \"a.mp3\" MP3\n TRACK 01 AUDIO\n  TITLE \"\xCF\xF0\xE8\xE2\xE5\xF2\"\n"
                               "  PERFORMER \"Band\"\n  INDEX 01 00:00:00\n";
    struct Case {
        const char* what;
        std::string bytes;
        const wchar_t* title;
        const wchar_t* album;
        const wchar_t* performer;
    };
    // The CRLF case also lacks a final line end. In the Windows-1251 case the bytes are not UTF-8,
    // so the title comes out empty while the ASCII performer survives, and with no disc TITLE the
    // album is empty.
    const Case cases[] = {
        {"UTF-8", body, L"Привет ☃", L"Diskü", L""},
        {"UTF-8 with a mark", "\xEF\xBB\xBF" + body, L"Привет ☃", L"Diskü", L""},
        {"UTF-16LE with a mark", utf16, L"Привет ☃", L"Diskü", L""},
        {"CRLF line ends", "FILE \"a.mp3\" MP3\r\n TRACK 01 AUDIO\r\n  TITLE \"T\"\r\n  INDEX 01 00:00:00", L"T", L"",
         L""},
        {"Windows-1251", cp1251, L"", L"", L"Band"},
    };
    for (const Case& c : cases) {
        const std::vector<CueTrack> tracks = ParseBytes(c.bytes);
        ASSERT_EQ(tracks.size(), 1u) << c.what;
        EXPECT_EQ(tracks[0].m_sFile, L"a.mp3") << c.what;
        EXPECT_EQ(tracks[0].m_sTitle, c.title) << c.what;
        EXPECT_EQ(tracks[0].m_sAlbum, c.album) << c.what;
        EXPECT_EQ(tracks[0].m_sPerformer, c.performer) << c.what;
    }
}

TEST(CueSheet, TheTextEndsInALineEndForTheParser)
{
    ScopedTempDir tmp;
    struct Case {
        std::string bytes;
        std::string text;
    };
    // ReadText drops a UTF-8 mark and turns an empty file into a lone line end. It appends \n to
    // UTF-8 text, while the last case expects \r\n after bytes that are not UTF-8.
    const Case cases[] = {
        {"FILE \"a.mp3\" MP3", "FILE \"a.mp3\" MP3\n"},
        {"\xEF\xBB\xBFX", "X\n"},
        {"", "\n"},
        {"TITLE \"\xE9\"", "TITLE \"\xE9\"\r\n"},
    };
    for (const Case& c : cases) {
        ASSERT_TRUE(WriteFileBytes(tmp.File("s.cue"), std::vector<unsigned char>(c.bytes.begin(), c.bytes.end())));
        EXPECT_EQ(CueSheet::ReadText(QString::fromStdString(tmp.File("s.cue"))), c.text);
    }
    // A path that does not exist yields no value rather than an empty text.
    EXPECT_FALSE(CueSheet::ReadText(QString::fromStdString(tmp.File("missing.cue"))).has_value());
}

TEST(CueSheet, RejectedTextsAndTracksWithoutAFile)
{
    // Both an empty text and one with no command the parser knows give no value at all, not an
    // empty list.
    EXPECT_FALSE(CueSheet::Parse("\n").has_value());
    EXPECT_FALSE(CueSheet::Parse("this is no sheet at all\n").has_value());

    // Out-of-range index numbers are dropped by the parser; the sheet stays.
    const std::optional<std::vector<CueTrack>> big = CueSheet::Parse(
        "FILE \"a.mp3\" MP3\nTRACK 01 AUDIO\nINDEX 100 00:00:00\nINDEX 01 00:01:00\n");
    ASSERT_TRUE(big.has_value());
    ASSERT_EQ(big->size(), 1u);
    // 00:01:00 is one second, 75 frames, so the INDEX 01 after the dropped INDEX 100 still set the
    // start.
    EXPECT_EQ((*big)[0].m_nStartFrames, 75);

    const std::optional<std::vector<CueTrack>> noFile = CueSheet::Parse("TRACK 01 AUDIO\nINDEX 01 00:00:00\n");
    if (noFile) { // the parser may also refuse the sheet outright
        for (const CueTrack& t : *noFile)
            EXPECT_FALSE(t.m_bHasFile);
    }
    // The name's bytes are not UTF-8, so the track is kept but marked as having no usable file.
    const std::optional<std::vector<CueTrack>> badName = CueSheet::Parse(
        "FILE \"\xE9t\xE9.mp3\" MP3\nTRACK 01 AUDIO\nINDEX 01 00:00:00\n");
    ASSERT_TRUE(badName.has_value());
    ASSERT_EQ(badName->size(), 1u);
    EXPECT_FALSE((*badName)[0].m_bHasFile);
}

// Concatenates unit the given number of times; zero or a negative count leaves the result empty.
std::string Repeat(const std::string& unit, int times)
{
    std::string out;
    for (int i = 0; i < times; ++i)
        out += unit;
    return out;
}

// Wide twin of the narrow Repeat, used to build expected texts.
std::wstring Repeat(const std::wstring& unit, int times)
{
    std::wstring out;
    for (int i = 0; i < times; ++i)
        out += unit;
    return out;
}

TEST(CueSheet, ATextCutInsideACharacterKeepsItsWholeCharacters)
{
    struct Case {
        const char* what;
        std::string bytes;
        std::wstring text;
    };
    // Only a final sequence that more bytes could still complete is dropped. A sequence no
    // continuation could fix, an invalid byte anywhere, or a break before the end empties the
    // whole result. E0 may be followed by A0..BF, so "a\xE0" keeps "a", while E0 80 could only be
    // overlong.
    const Case cases[] = {
        {"empty", "", L""},
        {"whole", "a\xE2\x82\xAC", L"a€"},
        {"two of three bytes", "\xE2\x82\xAC\xE2\x82", L"€"},
        {"one of three bytes", "\xE2\x82\xAC\xE2", L"€"},
        {"one of two bytes", "a\xC3", L"a"},
        {"three of four bytes", "a\xF0\x9F\x98", L"a"},
        {"only the cut character", "\xE2\x82", L""},
        {"a lead that continues in range", "a\xE0", L"a"},
        // Starts that no continuation could make a character.
        {"overlong", "a\xE0\x80", L""},
        {"surrogate", "a\xED\xA0", L""},
        {"past U+10FFFF", "a\xF4\x90", L""},
        {"no lead byte", "a\xF5", L""},
        {"a continuation alone", "a\x80", L""},
        {"a whole but overlong sequence", "a\xC0\x80", L""},
        {"a lead and too many continuations", "a\xC3\xBC\xBC", L""},
        // Only the end may be broken.
        {"broken before the end", std::string("\xE2\x82") + "a\xE2\x82", L""},
        {"Windows-1251", "\xCF\xF0\xE8\xE2\xE5\xF2", L""},
    };
    for (const Case& c : cases)
        EXPECT_EQ(CueSheet::WholeCharacters(c.bytes), c.text) << c.what;
}

TEST(CueSheet, TextsThatTheParserCutKeepTheirWholeCharacters)
{
    // The parser keeps 1,022 bytes of a text.
    std::string sheet = "REM DATE \"" + Repeat("\xE2\x82\xAC", 400) + "\"\n"; // 340 and 2 of 3 bytes
    sheet += "TITLE \"a" + Repeat("\xC3\xBC", 600) + "\"\n";                  // 1 + 510 and 1 of 2
    sheet += "FILE \"a.mp3\" MP3\n TRACK 01 AUDIO\n";
    sheet += "  TITLE \"" + Repeat("\xF0\x9F\x98\x80", 300) + "\"\n"; // 255 and 2 of 4
    sheet += "  PERFORMER \"" + Repeat("x", 1100) + "\"\n";
    sheet += "  INDEX 01 00:00:00\n";
    const std::vector<CueTrack> tracks = ParseBytes(sheet);
    ASSERT_EQ(tracks.size(), 1u);
    // 1022 = 340*3 + 2, so only the two stray bytes of the 341st euro go, rather than the whole
    // date becoming empty.
    EXPECT_EQ(tracks[0].m_sDate, Repeat(L"€", 340));
    EXPECT_EQ(tracks[0].m_sAlbum, L"a" + Repeat(L"ü", 510));
    EXPECT_EQ(tracks[0].m_sTitle, Repeat(L"\U0001F600", 255));
    // ASCII has no partial characters, so exactly 1,022 of the 1,100 are kept.
    EXPECT_EQ(tracks[0].m_sPerformer, Repeat(L"x", 1022));

    // A sheet in another encoding is handed on as its bytes: a text of it
    // that is not valid UTF-8 is no text, whether its end is broken or not.
    const std::string latin1 = "FILE \"a.mp3\" MP3\n TRACK 01 AUDIO\n  TITLE \"Caf\xE9\"\n  PERFORMER \""
                               + Repeat("\xE9", 1100) + "\"\n  INDEX 01 00:00:00\n";
    const std::vector<CueTrack> raw = ParseBytes(latin1);
    ASSERT_EQ(raw.size(), 1u);
    EXPECT_EQ(raw[0].m_sTitle, L"");
    EXPECT_EQ(raw[0].m_sPerformer, L"");
}

// A sheet of `count` tracks, track i starting at i minutes with the title
// "Ti"; from track 100 on, `before` stands in front of each TRACK, or the
// TRACK follows an INDEX 02 at the end of the track before.
std::string LongSheet(int count, const std::string& before, bool afterIndex, const std::string& lineEnd)
{
    std::string sheet = "FILE \"a.mp3\" MP3" + lineEnd;
    for (int i = 1; i <= count; ++i) {
        // Pads only below 10, so numbers from 100 on are three digits, as in TRACK 100 and INDEX
        // 01 100:00:00.
        const std::string n = (i < 10 ? "0" : "") + std::to_string(i);
        if (i < 100 || !afterIndex)
            sheet += (i < 100 ? (i % 2 ? "  " : "\t") : before) + "TRACK " + n + " AUDIO" + lineEnd;
        sheet += "    TITLE \"T" + std::to_string(i) + "\"" + lineEnd;
        sheet += "    INDEX 01 " + n + ":00:00" + lineEnd;
        // From track 99 on, the next TRACK rides on the same line as an INDEX 02 at 30 minutes.
        // Only INDEX 01 sets the start, so that INDEX 02 moves no start time.
        if (afterIndex && i + 1 >= 100 && i < count)
            sheet += "    INDEX 02 " + n + ":30:00 TRACK " + std::to_string(i + 1) + " AUDIO" + lineEnd;
    }
    return sheet;
}

TEST(CueSheet, OnlyTheFirst99TracksAreRead)
{
    struct Case {
        const char* what;
        int tracks;
        std::string before; // in front of TRACK from the 100th on
        bool afterIndex;
        const char* lineEnd;
        size_t read;
    };
    // Every case expects 99, whatever stands around the TRACK lines after the 99th track.
    const Case cases[] = {
        {"99", 99, "  ", false, "\n", 99},
        {"100", 100, "  ", false, "\n", 99},
        {"120", 120, "  ", false, "\n", 99},
        {"120, CR LF", 120, "  ", false, "\r\n", 99},
        // Bytes the parser passes over as bad characters, and tokens that
        // make the line a syntax error: the parser reads TRACK behind all.
        {"form feed", 120, "\f", false, "\n", 99},
        {"non-breaking space", 120, "  \xC2\xA0", false, "\n", 99},
        {"non-breaking space, Latin-1", 120, "\xA0", false, "\r\n", 99},
        {"a letter", 120, "x", false, "\n", 99},
        {"lower case", 120, "track ", false, "\n", 99},
        {"a digit", 120, "7", false, "\n", 99},
        {"a colon", 120, " : ", false, "\n", 99},
        {"a single quote", 120, "'", false, "\n", 99},
        {"vertical tab, CR LF", 120, "\v", false, "\r\n", 99},
        {"after INDEX", 120, "", true, "\n", 99},
        {"after INDEX, CR LF", 120, "", true, "\r\n", 99},
        {"after INDEX, 100", 100, "", true, "\n", 99},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.what);
        const std::vector<CueTrack> tracks = ParseBytes(LongSheet(c.tracks, c.before, c.afterIndex, c.lineEnd));
        ASSERT_EQ(tracks.size(), c.read);
        // Every track read is the sheet's own, the last one too.
        for (size_t i = 0; i < tracks.size(); ++i) {
            EXPECT_EQ(tracks[i].m_sTitle, L"T" + std::to_wstring(i + 1)) << i;
            // Track i+1 starts at i+1 minutes of 4500 frames each; track 99 thus starts at 445500
            // frames, even with an INDEX 02 after it.
            EXPECT_EQ(tracks[i].m_nStartFrames, static_cast<long>(i + 1) * 60 * 75) << i;
            EXPECT_EQ(tracks[i].m_sFile, L"a.mp3") << i;
        }
    }
}

TEST(CueSheet, OnlyTheFirst99TracksAreReadWhateverByteStandsBeforeTrack)
{
    // Puts each of the 256 byte values, NUL and line ends included, in front of TRACK for tracks
    // 100 to 120. Parse is called on the string directly, so no file step is involved.
    for (int byte = 0; byte < 256; ++byte) {
        SCOPED_TRACE(byte);
        const std::optional<std::vector<CueTrack>> tracks = CueSheet::Parse(
            LongSheet(120, std::string(1, static_cast<char>(byte)), false, "\n"));
        ASSERT_TRUE(tracks.has_value());
        ASSERT_EQ(tracks->size(), 99u);
        EXPECT_EQ(tracks->back().m_sTitle, L"T99");
        EXPECT_EQ(tracks->back().m_nStartFrames, 99L * 60 * 75);
    }
}

TEST(CueSheet, OnlyRegularFilesAreRead)
{
    // A FIFO would block the read, a link to /dev/zero never end it.
    ScopedTempDir dir;
    // The FIFO has no writer, so opening or reading it as an ordinary file could wait forever.
    ASSERT_EQ(::mkfifo(dir.File("fifo.cue").c_str(), 0600), 0);
    ASSERT_EQ(::symlink("/dev/zero", dir.File("zero.cue").c_str()), 0);
    EXPECT_FALSE(CueSheet::ReadText(QString::fromStdString(dir.File("fifo.cue"))).has_value());
    EXPECT_FALSE(CueSheet::ReadText(QString::fromStdString(dir.File("zero.cue"))).has_value());
    // The directory itself is also refused.
    EXPECT_FALSE(CueSheet::ReadText(QString::fromStdString(dir.Path())).has_value());
    // A three-byte file with no line end suffices; the symlink to it is followed and accepted, so
    // what counts is the kind of the link's target.
    ASSERT_TRUE(WriteFileBytes(dir.File("real.cue"), {'R', 'E', 'M'}));
    ASSERT_EQ(::symlink(dir.File("real.cue").c_str(), dir.File("link.cue").c_str()), 0);
    EXPECT_TRUE(CueSheet::ReadText(QString::fromStdString(dir.File("link.cue"))).has_value());
}

TEST(CueSheet, PathElementsAndAudioNames)
{
    struct Case {
        const char* folder;
        const char* name;
        const char* path;
    };
    // Exactly one slash joins the parts. A leading slash in the name does not escape the folder,
    // and an empty name returns the folder unchanged.
    const Case cases[] = {
        {"/a/b", "x.mp3", "/a/b/x.mp3"},
        {"/a/b/", "x.mp3", "/a/b/x.mp3"},
        {"/a/b", "/etc/x.mp3", "/a/b/etc/x.mp3"},
        {"/a/b", "cd1/x.mp3", "/a/b/cd1/x.mp3"},
        {"/", "x.mp3", "/x.mp3"},
        {"/a/b", "", "/a/b"},
    };
    for (const Case& c : cases)
        EXPECT_EQ(CueSheet::AppendPathComponent(QString::fromUtf8(c.folder), QString::fromUtf8(c.name)),
                  QString::fromUtf8(c.path));

    // The extension match ignores case and any folder part. Only the last extension counts, so
    // d.mp3.cue is not audio, and neither is a bare mp3 with no dot.
    for (const char* audio : {"a.mp3", "A.MP3", "b.m4a", "c.M4B", "d.m4r", "/x/e.aac", "b.wav", "B.WAVE"})
        EXPECT_TRUE(CueSheet::IsAudioFileName(QString::fromUtf8(audio))) << audio;
    for (const char* other : {"a.cue", "A.CUE", "b.wav2", "c.flac", "mp3", "d.mp3.cue", ""})
        EXPECT_FALSE(CueSheet::IsAudioFileName(QString::fromUtf8(other))) << other;
}

} // namespace
