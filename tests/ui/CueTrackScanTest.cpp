/*
 * Checks that CueTrackScan counts and cuts the tracks of a cue sheet just as libcue's parser does.
 * ParserCount silences the process's output streams while it lives, and its Tracks asks libcue for
 * a sheet's track count. Each test first gathers parser counts inside one ParserCount scope. It
 * then compares them with CueTrackScan::CountTracks after output is back, so gtest's failure
 * messages can still be seen. The cases come from three sources: sheets picked by hand with a
 * known count, thousands of random sheets built from keyword pieces, and a few checks of where
 * FirstTracks cuts.
 */
#include "ui/CueTrackScan.h"

#include <gtest/gtest.h>

#include <libcue.h>

#include <cstdio>
#include <random>
#include <string>
#include <vector>

#include <fcntl.h>
#include <unistd.h>

namespace {

// The parser's own count of tracks, its diagnostics (standard error) and
// the echo of bytes its scanner has no rule for (standard output) silenced.
class ParserCount {
public:
    ParserCount()
    {
        // Flushing before the redirect keeps text that is already buffered from ending up in
        // /dev/null.
        std::fflush(stdout);
        std::fflush(stderr);
        // The saved copies of descriptors 1 and 2 are what the destructor puts back.
        m_nOut = ::dup(1);
        m_nErr = ::dup(2);
        // Both standard descriptors now point at /dev/null, and the extra descriptor can be closed
        // because the dup2 copies keep the file open.
        const int null = ::open("/dev/null", O_WRONLY);
        ::dup2(null, 1);
        ::dup2(null, 2);
        ::close(null);
    }
    ~ParserCount()
    {
        // A second flush sends anything the parser buffered to /dev/null before the real streams
        // return.
        std::fflush(stdout);
        std::fflush(stderr);
        ::dup2(m_nOut, 1);
        ::dup2(m_nErr, 2);
        ::close(m_nOut);
        ::close(m_nErr);
    }
    // A copy would restore and close the same saved descriptors twice.
    ParserCount(const ParserCount&) = delete;
    ParserCount& operator=(const ParserCount&) = delete;

    // -1 when the parser rejects the text.
    static int Tracks(const std::string& text)
    {
        // cue_parse_string gives null for text it rejects; a Cd it does return is freed here, so
        // callers see only the count.
        Cd* cd = cue_parse_string(text.c_str());
        if (!cd)
            return -1;
        const int tracks = cd_get_ntrack(cd);
        cd_delete(cd);
        return tracks;
    }

private:
    int m_nOut = -1;
    int m_nErr = -1;
};

// A valid first track that every hand-picked case extends, so each count starts at 1 before rest
// adds anything.
const std::string kHead = "FILE \"a.mp3\" MP3\nTRACK 01 AUDIO\nTITLE \"A\"\nINDEX 01 00:01:00\n";

TEST(CueTrackScan, TracksOpenWhereTheParserOpensThem)
{
    struct Case {
        const char* what;
        std::string rest; // behind a first track
        int tracks;
    };
    // An expected 2 marks text where the parser opens a new track despite what stands before
    // TRACK; 1 marks a TRACK it takes as a value, comment or text. The zero-byte case gives an
    // explicit length of 49 (15 + 18 + 1 + 15) so the string keeps its NUL. The parser reads
    // c_str() and stops at that byte, so TRACK 03 is never seen.
    const Case cases[] = {
        {"a plain second track", "TRACK 02 AUDIO\nINDEX 01 00:02:00\n", 2},
        {"a bad character first", "\fTRACK 02 AUDIO\nINDEX 01 00:02:00\n", 2},
        {"a non-breaking space first", "\xC2\xA0TRACK 02 AUDIO\nINDEX 01 00:02:00\n", 2},
        {"a letter first", "xTRACK 02 AUDIO\nINDEX 01 00:02:00\n", 2},
        {"a lower-case keyword", "track 02 AUDIO\nINDEX 01 00:02:00\n", 1},
        {"a digit first", "7TRACK 02 AUDIO\nINDEX 01 00:02:00\n", 1},
        {"behind INDEX", "INDEX 02 00:01:30 TRACK 02 AUDIO\nINDEX 01 00:02:00\n", 1},
        {"behind a REM DATE", "REM DATE 2000 TRACK 02 AUDIO\nINDEX 01 00:02:00\n", 1},
        {"as a title", "TITLE TRACK 02 AUDIO\nINDEX 01 00:02:00\n", 1},
        {"in a quoted title", "TITLE \"x\nTRACK 02 AUDIO\n\"\nINDEX 01 00:02:00\n", 1},
        {"behind an unmatched single quote", "'TRACK 02 AUDIO\nINDEX 01 00:02:00\n", 2},
        {"in a REM comment", "REM COMMENT TRACK 02 AUDIO\nINDEX 01 00:02:00\n", 1},
        // A REM line the scanner skips takes its line end along.
        {"behind a skipped REM", "TITLE \"B\" REM COMMENT x\nTRACK 02 AUDIO\nINDEX 01 00:02:00\n", 1},
        {"as a replay gain value", "REM REPLAYGAIN_TRACK_GAIN\nTRACK 02 AUDIO\nINDEX 01 00:02:00\n", 1},
        {"right behind a TRACK line", "TRACK 02 AUDIO\nTRACK 03 AUDIO\nINDEX 01 00:02:00\n", 2},
        {"a malformed TRACK line", "TRACK AUDIO\nTITLE \"B\"\nTRACK 03 AUDIO\nINDEX 01 00:03:00\n", 3},
        {"blank lines", "\n  \r\n\tTRACK 02 AUDIO\nINDEX 01 00:02:00\n", 2},
        {"CR LF", "TRACK 02 AUDIO\r\nINDEX 01 00:02:00\r\nTRACK 03 AUDIO\r\nINDEX 01 00:03:00\r\n", 3},
        {"a zero byte", std::string("TRACK 02 AUDIO\nINDEX 01 00:02:00\n\0TRACK 03 AUDIO\n", 49), 2},
    };
    // Parser counts are collected first and compared only after the quiet scope ends, so gtest
    // output is not sent to /dev/null.
    std::vector<int> parsed;
    {
        const ParserCount quiet;
        for (const Case& c : cases)
            parsed.push_back(ParserCount::Tracks(kHead + c.rest));
    }
    // parsed holds one count per case, in case order, so the same index serves both.
    for (size_t i = 0; i < std::size(cases); ++i) {
        SCOPED_TRACE(cases[i].what);
        // Checking the parser against the table as well pins the behaviour that CountTracks is
        // meant to copy.
        EXPECT_EQ(parsed[i], cases[i].tracks);
        EXPECT_EQ(CueTrackScan::CountTracks(kHead + cases[i].rest), cases[i].tracks);
    }
}

TEST(CueTrackScan, CountsAsTheParserDoesOnRandomSheets)
{
    // Sheets strung together from keywords, texts, quotes, bad bytes and
    // line ends; every one the parser accepts must count alike.
    const char* pieces[] = {"TRACK",
                            "TRACK 01 AUDIO",
                            " ",
                            "\t",
                            "\r",
                            "\n",
                            "\r\n",
                            "\n",
                            "TITLE",
                            "\"x\"",
                            "'y'",
                            "\"",
                            "'",
                            "\\",
                            "INDEX 01 00:01:00",
                            "INDEX",
                            "01",
                            "5",
                            ":",
                            "AUDIO",
                            "MODE1/2048",
                            "REM",
                            "REM DATE 1999",
                            "REM COMMENT x",
                            "DATE",
                            "GENRE",
                            "REPLAYGAIN_TRACK_GAIN",
                            "-3.0 dB",
                            "FILE \"a.mp3\" MP3",
                            "FILE",
                            "PERFORMER",
                            "ISRC",
                            "ISRC \"z\"",
                            "FLAGS DCP",
                            "4CH",
                            "x",
                            "\xA0",
                            "\f",
                            "PREGAP 00:02:00",
                            "CATALOG 123",
                            "TRACKS",
                            "track",
                            "\xC3\xA9",
                            "POSTGAP"};
    // A fixed seed builds the same 6000 sheets on every run, so any failure repeats.
    std::mt19937 random(40);
    std::vector<std::string> sheets;
    for (int run = 0; run < 6000; ++run) {
        // Each sheet opens with a FILE line, as the hand-picked sheets do.
        std::string sheet = "FILE \"a.mp3\" MP3\n";
        // Between 5 and 124 pieces, since random() % 120 runs from 0 to 119.
        const int length = 5 + static_cast<int>(random() % 120);
        for (int i = 0; i < length; ++i) {
            // One piece in four is a whole TRACK line, so tracks stay frequent; the pieces table
            // is drawn from only when the condition is false.
            sheet += random() % 4 == 0 ? "TRACK 02 AUDIO\n" : pieces[random() % std::size(pieces)];
            // In one case out of three a piece is followed by a space.
            if (random() % 3 == 0)
                sheet += ' ';
        }
        sheets.push_back(sheet);
    }
    std::vector<int> parsed;
    {
        const ParserCount quiet;
        for (const std::string& sheet : sheets)
            parsed.push_back(ParserCount::Tracks(sheet));
    }
    // Counts only sheets the parser accepted with fewer than 99 tracks.
    int compared = 0;
    for (size_t i = 0; i < sheets.size(); ++i) {
        // The parser stops counting at 99.
        if (parsed[i] < 0 || parsed[i] >= 99)
            continue;
        ++compared;
        EXPECT_EQ(CueTrackScan::CountTracks(sheets[i]), parsed[i]) << sheets[i];
    }
    // Requires more than 1000 compared sheets, so the test cannot pass just because the parser
    // rejected nearly all of them.
    EXPECT_GT(compared, 1000);
}

TEST(CueTrackScan, TheCutKeepsWhatStandsBeforeTheKeyword)
{
    // The second TRACK keyword stands on the same line as an INDEX.
    const std::string sheet = kHead + "INDEX 02 00:01:30 TRACK 02 AUDIO\nTITLE \"B\"\n";
    // Keeping one track cuts at the second TRACK keyword. The text before it on that line,
    // including its trailing space, stays; everything from the keyword on goes, and a line end
    // closes the result.
    EXPECT_EQ(CueTrackScan::FirstTracks(sheet, 1), kHead + "INDEX 02 00:01:30 \n");
    // Asking for as many tracks as the sheet holds gives it back unchanged.
    EXPECT_EQ(CueTrackScan::FirstTracks(sheet, 2), sheet);
    // The form feed before TRACK belongs to the first track and is kept.
    EXPECT_EQ(CueTrackScan::FirstTracks(kHead + "\fTRACK 02 AUDIO\n", 1), kHead + "\f\n");
    // A sheet with a single track is never cut.
    EXPECT_EQ(CueTrackScan::FirstTracks(kHead, 1), kHead);
    // A TRACK the parser reads as a title is no track of its own.
    EXPECT_EQ(CueTrackScan::FirstTracks(kHead + "TITLE TRACK\n", 1), kHead + "TITLE TRACK\n");
}

} // namespace
