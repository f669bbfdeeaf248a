/*
 * Checks the three extension lists by kind, and that matching a path against them goes by its last
 * extension and ignores case.
 */
#include "ui/rules/WindowTypes.h"

#include <gtest/gtest.h>

namespace {

TEST(WindowTypes, PanelsListTheOpenPanelsTypesFirst)
{
    // The routine list puts the panel's mp3 first and the MPEG-4 and aac types before wav, wave
    // and cue. The sheet list is the routine list without cue.
    EXPECT_EQ(WindowTypes(kListOpenPanel), (QStringList{"mp3", "wav", "wave", "cue"}));
    EXPECT_EQ(WindowTypes(kListOpenRoutine), (QStringList{"mp3", "m4a", "m4b", "m4r", "aac", "wav", "wave", "cue"}));
    EXPECT_EQ(WindowTypes(kListSheetAudio), (QStringList{"mp3", "m4a", "m4b", "m4r", "aac", "wav", "wave"}));
}

TEST(WindowTypes, ExtensionsMatchIgnoringCase)
{
    struct Case {
        const char* path;
        bool panel, routine, sheet;
    };
    // Only the final extension counts: a.tar.Mp3 matches and a.mp3.txt does not. A bare name mp3
    // and the empty path match nothing.
    const Case cases[] = {
        {"/m/a.mp3", true, true, true},        {"/m/B.MP3", true, true, true},
        {"/m/Disc.Cue", true, true, false},    {"/m/a.tar.Mp3", true, true, true},
        {"/m/song.M4A", false, true, true},    {"/m/book.m4b", false, true, true},
        {"/m/tone.m4r", false, true, true},    {"/m/raw.aac", false, true, true},
        {"/m/take.wav", true, true, true},     {"/m/Take.WAVE", true, true, true},
        {"/m/take.flac", false, false, false}, {"/m/mp3", false, false, false},
        {"/m/a.mp3.txt", false, false, false}, {"", false, false, false},
    };
    for (const Case& c : cases) {
        const QString path = QString::fromUtf8(c.path);
        EXPECT_EQ(HasWindowType(path, kListOpenPanel), c.panel) << c.path;
        EXPECT_EQ(HasWindowType(path, kListOpenRoutine), c.routine) << c.path;
        EXPECT_EQ(HasWindowType(path, kListSheetAudio), c.sheet) << c.path;
    }
}

} // namespace
