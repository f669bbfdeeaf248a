/*
 * Tests opening CUE sheets in the window: a sheet is opened like an audio file, its FILE entry is
 * resolved to one audio file, and each track's INDEX 01 becomes a cut line carrying the sheet's
 * texts. Sheet writes the sheet's bytes into the scratch folder, OpenSheet hands it to openFile,
 * and Lines and Positions read the view's split list back in order. Tests then check which audio
 * file opened, which panels were asked for and which messages appeared, and after PressSplit or
 * splitCrop the names and tags of the parts. Cases cover file names with folders, letter case,
 * missing files, sheets naming sheets, long paths served from KDL-named copies, text encodings,
 * long titles, the 99-track limit and sheets that cannot be used.
 */
#include "tests/ui/SplitWindowFixture.h"

#include <QFileDialog>
#include <QTimer>

#include <algorithm>
#include <cstdio>

namespace {

// Helpers only; every test opens a sheet through the window and reads the cut lines it leaves in
// the view.
class CueImportTest : public SplitWindowTest {
protected:
    // Writes a sheet into the scratch folder and returns its path.
    std::string Sheet(const std::string& name, const std::string& text, const std::string& folder = "src")
    {
        // Sheets default to src, where Copy puts audio by default, so a bare FILE name finds its
        // audio.
        const std::string path = m_Temp.File(folder + "/" + name);
        EXPECT_TRUE(WriteFileBytes(path, Bytes(text.begin(), text.end())));
        return path;
    }

    // False whenever the import ends early, even when an audio file was already opened before it
    // did.
    bool OpenSheet(const std::string& path) { return m_pApp->openFile(QString::fromStdString(path), nullptr); }

    std::vector<Split> Lines() const
    {
        // Copied into a vector so tests can index the lines.
        const std::list<Split> lines = View()->splitList();
        return std::vector<Split>(lines.begin(), lines.end());
    }

    std::vector<int> Positions() const
    {
        std::vector<int> out;
        // Positions in ms, in the list's order.
        for (const Split& s : Lines())
            out.push_back(s.m_nPosition);
        return out;
    }
};

// CUE times are minutes:seconds:frames at 75 frames a second, so INDEX 01 00:09:30 is 9000 + 30 ×
// 1000 / 75 = 9400 ms; track 04 has only INDEX 00, and the top PERFORMER and REM DATE hold for
// tracks that give none.
const char kAlbum[] = "REM DATE 2001\n"
                      "PERFORMER \"The Band\"\n"
                      "TITLE \"Live Album\"\n"
                      "FILE \"talk.mp3\" MP3\n"
                      "  TRACK 01 AUDIO\n"
                      "    TITLE \"Opening\"\n"
                      "    INDEX 01 00:00:00\n"
                      "  TRACK 02 AUDIO\n"
                      "    TITLE \"AC/DC: Tribute\"\n"
                      "    PERFORMER \"Guest\"\n"
                      "    REM DATE 2003\n"
                      "    INDEX 00 00:08:00\n"
                      "    INDEX 01 00:09:30\n"
                      "  TRACK 03 AUDIO\n"
                      "    TITLE \"Песня ☃\"\n"
                      "    INDEX 01 00:18:00\n"
                      "  TRACK 04 AUDIO\n"
                      "    TITLE \"Hidden\"\n"
                      "    INDEX 00 00:25:00\n";

TEST_F(CueImportTest, TracksBecomeCutLinesWithTheirTextsAndSplitNamesTheParts)
{
    const std::string audio = Copy("long-mono-32.mp3", "talk.mp3");
    const std::string sheet = Sheet("album.cue", kAlbum);
    ASSERT_TRUE(OpenSheet(sheet));
    ASSERT_NE(Document(), nullptr);
    // The sheet opens the audio it names in its own folder, with no panel.
    EXPECT_EQ(Document()->GetInfo()->m_sPath, Utf8ToWString(audio));
    EXPECT_TRUE(m_Dialogs.requests().empty());
    EXPECT_TRUE(m_Messages.Messages().empty());
    EXPECT_TRUE(boost::filesystem::exists(sheet));

    // INDEX 01 counts; a track with INDEX 00 only gets no line.
    ASSERT_EQ(Positions(), (std::vector<int>{0, 9400, 18000}));
    const std::vector<Split> lines = Lines();
    EXPECT_EQ(lines[0].m_sTitle, L"Opening");
    EXPECT_EQ(lines[0].m_sPerformer, L"The Band");
    EXPECT_EQ(lines[0].m_sDate, L"2001");
    EXPECT_EQ(lines[1].m_sTitle, L"AC/DC: Tribute");
    EXPECT_EQ(lines[1].m_sPerformer, L"Guest");
    EXPECT_EQ(lines[1].m_sDate, L"2003");
    EXPECT_EQ(lines[2].m_sTitle, L"Песня ☃");
    // Every line takes the album from the sheet's top TITLE.
    for (const Split& s : lines)
        EXPECT_EQ(s.m_sAlbum, L"Live Album");

    PressSplit(m_Temp.File("out"));
    EXPECT_TRUE(m_Messages.Messages().empty());
    // Parts are named "performer - title" and listed sorted; the slash in a title becomes a dash
    // in the file name, while the tag keeps it.
    EXPECT_EQ(
        FilesIn(m_Temp.File("out")),
        (std::vector<std::string>{"Guest - AC-DC: Tribute.mp3", "The Band - Opening.mp3", "The Band - Песня ☃.mp3"}));
    m_pApp->closeFile();
    // The part is opened straight through the application to read its tags.
    AudioFile* part = GetSplitApp()->OpenFile(m_Temp.WFile("out/Guest - AC-DC: Tribute.mp3"), nullptr);
    ASSERT_NE(part, nullptr);
    EXPECT_EQ(part->GetInfo()->m_sTitle, L"AC/DC: Tribute");
    EXPECT_EQ(part->GetInfo()->m_sArtist, L"Guest");
    EXPECT_EQ(part->GetInfo()->m_sAlbum, L"Live Album");
    EXPECT_EQ(part->GetInfo()->m_sYear, L"2003");
    GetSplitApp()->CloseFile(part);
}

TEST_F(CueImportTest, RepeatedTitlesSplitIntoOneFilePerTrack)
{
    const std::string audio = Copy("long-mono-32.mp3", "talk.mp3");
    // Two tracks share both title and performer.
    const std::string sheet = Sheet("same.cue", "PERFORMER \"Same\"\nFILE \"talk.mp3\" MP3\n"
                                                " TRACK 01 AUDIO\n  TITLE \"Name\"\n  INDEX 01 00:00:00\n"
                                                " TRACK 02 AUDIO\n  TITLE \"Name\"\n  INDEX 01 00:06:00\n"
                                                " TRACK 03 AUDIO\n  TITLE \"Other\"\n  INDEX 01 00:12:00\n");
    ASSERT_TRUE(OpenSheet(sheet));
    const double msPerFrame = MsPerFrame();
    const int duration = int(Duration());
    PressSplit(m_Temp.File("out"));
    // No question is asked: parts with equal names are told apart by numbering.
    EXPECT_EQ(RequestsOf(ScriptedDialogs::Alert), 0);
    ASSERT_TRUE(m_Messages.Messages().empty());
    ASSERT_EQ(FilesIn(m_Temp.File("out")),
              (std::vector<std::string>{"Same - Name (2).mp3", "Same - Name.mp3", "Same - Other.mp3"}));
    // 00:06:00 and 00:12:00 are 6000 and 12000 ms; the last part runs to the source's end.
    const struct {
        const char* file;
        int start;
        int length;
        const wchar_t* title;
    } parts[] = {
        {"Same - Name.mp3", 0, 6000, L"Name"},
        {"Same - Name (2).mp3", 6000, 6000, L"Name"},
        {"Same - Other.mp3", 12000, duration - 12000, L"Other"},
    };
    // Each part must hold the source's frames for its span.
    for (const auto& p : parts)
        ExpectSourceFrames(m_Temp.File(std::string("out/") + p.file), audio, p.start, p.length, msPerFrame);

    // Into the same folder again: the names now exist, and the one question
    // is about them.
    const std::vector<Bytes> before = {ReadFileBytes(m_Temp.File("out/Same - Name.mp3")),
                                       ReadFileBytes(m_Temp.File("out/Same - Name (2).mp3"))};
    // The folder panel and the alert are answered in advance; the alert gets its second button,
    // after which both numbered files keep their bytes and no fourth file appears.
    m_Dialogs.scriptFile(Dialogs::OK, QString::fromStdString(m_Temp.File("out")));
    m_Dialogs.scriptAlert(Dialogs::FirstButton + 1);
    m_pApp->splitCrop();
    // A single question covers every name that already exists.
    EXPECT_EQ(RequestsOf(ScriptedDialogs::Alert), 1);
    EXPECT_EQ(FilesIn(m_Temp.File("out")).size(), 3u);
    EXPECT_EQ(ReadFileBytes(m_Temp.File("out/Same - Name.mp3")), before[0]);
    EXPECT_EQ(ReadFileBytes(m_Temp.File("out/Same - Name (2).mp3")), before[1]);

    m_pApp->closeFile();
    for (const auto& p : parts) {
        AudioFile* part = GetSplitApp()->OpenFile(m_Temp.WFile(std::string("out/") + p.file), nullptr);
        ASSERT_NE(part, nullptr) << p.file;
        EXPECT_EQ(part->GetInfo()->m_sTitle, p.title) << p.file;
        EXPECT_EQ(part->GetInfo()->m_sArtist, L"Same") << p.file;
        GetSplitApp()->CloseFile(part);
    }
}

TEST_F(CueImportTest, AFileNameWithAFolderInItIsFoundForEveryTrack)
{
    std::string deep = "src/";
    // The folder name grows until the path reaches 170 characters, past the 165 beyond which the
    // audio is opened from a copy.
    while (m_Temp.File(deep).size() < 170)
        deep += "deep-folder-name/";
    // The FILE name is relative to the sheet's folder, going down or up.
    const struct {
        const char* what;
        std::string sheetFolder;
        const char* file;
        std::string audioFolder;
    } cases[] = {
        {"below", "src", "sub/x.mp3", "src/sub"},
        {"above", "src/sheets", "../x.mp3", "src"},
        {"below, a path too long", deep, "sub/x.mp3", deep + "sub"},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.what);
        m_pApp->closeFile();
        boost::filesystem::create_directories(m_Temp.File(c.sheetFolder));
        boost::filesystem::create_directories(m_Temp.File(c.audioFolder));
        const std::string audio = Copy("long-mono-32.mp3", "x.mp3", c.audioFolder);
        std::string text;
        // Three FILE blocks name the same file with one TRACK 01 each; all three tracks count for
        // that one file.
        for (const char* index : {"00:00:00", "00:05:00", "00:10:00"})
            text += std::string("FILE \"") + c.file + "\" MP3\n TRACK 01 AUDIO\n  INDEX 01 " + index + "\n";
        const std::string sheet = Sheet("album.cue", text, c.sheetFolder);
        ASSERT_TRUE(OpenSheet(sheet));
        EXPECT_TRUE(m_Dialogs.requests().empty());
        EXPECT_TRUE(m_Messages.Messages().empty());
        EXPECT_EQ(Positions(), (std::vector<int>{0, 5000, 10000}));
        ASSERT_NE(Document(), nullptr);
        const boost::filesystem::path opened = ToPath(Document()->GetInfo()->m_sPath);
        // Beyond 165 characters the audio is opened from a copy in a KDL-named folder instead of
        // its own path.
        if (QString::fromStdString(audio).size() > 165) {
            // Copied once for its length, and the copy serves every track.
            int copies = 0;
            // Counts x.mp3 files anywhere under the scratch folder whose folder name starts with
            // KDL.
            for (boost::filesystem::recursive_directory_iterator it(m_Temp.Path()), end; it != end; ++it)
                copies += it->path().filename() == "x.mp3"
                          && it->path().parent_path().filename().string().rfind("KDL", 0) == 0;
            EXPECT_EQ(copies, 1);
            EXPECT_FALSE(boost::filesystem::equivalent(opened, audio));
            EXPECT_EQ(ReadFileBytes(opened.string()), ReadFileBytes(audio));
        } else {
            EXPECT_TRUE(boost::filesystem::equivalent(opened, audio));
        }
    }
}

TEST_F(CueImportTest, AMissingFileIsAskedForOnceWhateverItsLetterCase)
{
    // The audio lies in "out", where none of the sheet's names lead.
    const std::string audio = Copy("long-mono-32.mp3", "picked.mp3", "out");
    const std::string sheet = Sheet("album.cue", "FILE \"Album.WAV\" WAVE\n TRACK 01 AUDIO\n  INDEX 01 00:00:00\n"
                                                 "FILE \"album.wav\" WAVE\n TRACK 02 AUDIO\n  INDEX 01 00:05:00\n"
                                                 "FILE \"ALBUM.wav\" WAVE\n TRACK 03 AUDIO\n  INDEX 01 00:10:00\n");
    // The chooser's reply is queued before the import asks for it.
    m_Dialogs.scriptFile(Dialogs::OK, QString::fromStdString(audio));
    ASSERT_TRUE(OpenSheet(sheet));
    // One request for all three spellings: names that differ only in case count as one missing
    // file.
    ASSERT_EQ(m_Dialogs.requests().size(), 1u);
    const ScriptedDialogs::Request& chooser = m_Dialogs.requests().front();
    EXPECT_EQ(chooser.kind, ScriptedDialogs::OpenFile);
    EXPECT_EQ(chooser.file.title, QStringLiteral("Choose the Appropriate Audio File"));
    // The chooser starts in the sheet's folder and proposes the first spelling.
    EXPECT_EQ(chooser.file.directory, QString::fromStdString(m_Temp.File("src")));
    EXPECT_EQ(chooser.file.proposedName, QStringLiteral("Album.WAV"));
    EXPECT_EQ(chooser.file.types, (QStringList{"mp3", "m4a", "m4b", "m4r", "aac", "wav", "wave"}));
    EXPECT_EQ(Document()->GetInfo()->m_sPath, Utf8ToWString(audio));
    // All three tracks land on the picked file.
    EXPECT_EQ(Positions(), (std::vector<int>{0, 5000, 10000}));
}

TEST_F(CueImportTest, CancellingTheChooserKeepsTheLinesPlacedSoFar)
{
    Copy("long-mono-32.mp3", "talk.mp3");
    // talk.mp3 exists and gone.mp3 does not, so the second track needs the chooser.
    const std::string sheet = Sheet("two.cue", "FILE \"talk.mp3\" MP3\n TRACK 01 AUDIO\n  INDEX 01 00:03:00\n"
                                               "FILE \"gone.mp3\" MP3\n TRACK 02 AUDIO\n  INDEX 01 00:00:00\n");
    m_Dialogs.scriptFile(Dialogs::Cancel);
    // False, though the audio from the first FILE stays open with its one line.
    EXPECT_FALSE(OpenSheet(sheet));
    EXPECT_EQ(RequestsOf(ScriptedDialogs::OpenFile), 1);
    ASSERT_NE(Document(), nullptr);
    // The second track's line at 0 never comes.
    EXPECT_EQ(Positions(), std::vector<int>{3000});
    EXPECT_TRUE(m_Messages.Messages().empty());

    // A pick that names nothing on disk ends the import the same way.
    m_pApp->closeFile();
    // A pick naming a path with nothing there.
    m_Dialogs.scriptFile(Dialogs::OK, QString::fromStdString(m_Temp.File("nowhere.mp3")));
    EXPECT_FALSE(OpenSheet(sheet));
    EXPECT_EQ(Positions(), std::vector<int>{3000});
}

TEST_F(CueImportTest, OnlyTheFirstAudioFileGetsLines)
{
    Copy("long-mono-32.mp3", "one.mp3");
    Copy("vbr-stereo.mp3", "two.mp3");
    // The tracks of two.mp3 sit between two blocks of one.mp3.
    const std::string sheet = Sheet("two.cue", "FILE \"one.mp3\" MP3\n TRACK 01 AUDIO\n  INDEX 01 00:01:00\n"
                                               "FILE \"two.mp3\" MP3\n TRACK 02 AUDIO\n  INDEX 01 00:02:00\n"
                                               "FILE \"one.mp3\" MP3\n TRACK 03 AUDIO\n  INDEX 01 00:04:00\n");
    ASSERT_TRUE(OpenSheet(sheet));
    EXPECT_EQ(Document()->GetInfo()->m_sPath, m_Temp.WFile("src/one.mp3"));
    // Both one.mp3 tracks count, even across the two.mp3 block; the track at 2000 ms of two.mp3 is
    // dropped.
    EXPECT_EQ(Positions(), (std::vector<int>{1000, 4000}));

    // Opening the sheet of the open file again adds its lines to those there.
    ASSERT_TRUE(OpenSheet(sheet));
    // Lines are appended, duplicates included, never replaced.
    EXPECT_EQ(Positions(), (std::vector<int>{1000, 4000, 1000, 4000}));
}

TEST_F(CueImportTest, NamesDifferingInLetterCaseAreTwoFiles)
{
    Copy("long-mono-32.mp3", "one.mp3");
    // Here two files whose names differ only in case both exist.
    Copy("vbr-stereo.mp3", "ONE.mp3");
    const std::string sheet = Sheet("case.cue", "FILE \"one.mp3\" MP3\n TRACK 01 AUDIO\n  INDEX 01 00:01:00\n"
                                                "FILE \"ONE.mp3\" MP3\n TRACK 02 AUDIO\n  INDEX 01 00:02:00\n");
    ASSERT_TRUE(OpenSheet(sheet));
    EXPECT_EQ(Document()->GetInfo()->m_sPath, m_Temp.WFile("src/one.mp3"));
    // Only the first FILE's track at 1000 ms gets a line.
    EXPECT_EQ(Positions(), std::vector<int>{1000});
}

TEST_F(CueImportTest, TextEncodingsReachTheTitles)
{
    Copy("long-mono-32.mp3", "a.mp3");
    const std::string body = "FILE \"a.mp3\" MP3\n TRACK 01 AUDIO\n  TITLE \"Привет\"\n  INDEX 01 00:01:00\n";
    // UTF-16LE with its byte order mark, each code unit written low byte first: 'F' (0x0046)
    // becomes 0x46 then 0x00.
    std::string utf16 = "\xFF\xFE";
    for (char16_t u : QString::fromUtf8(body.c_str()).toStdU16String()) {
        utf16 += char(u & 0xFF);
        utf16 += char(u >> 8);
    }
    struct Case {
        const char* what;
        std::string bytes;
        const wchar_t* title;
    };
    // The last case expects no title, while its line still lands at 1000 ms.
    const Case cases[] = {
        {"UTF-8", body, L"Привет"},
        {"UTF-8 with a mark", "\xEF\xBB\xBF" + body, L"Привет"},
        {"UTF-16LE with a mark", utf16, L"Привет"},
        {"Windows-1251",
         "FILE \"a.mp3\" MP3\n TRACK 01 AUDIO\n  TITLE \"\xCF\xF0\xE8\xE2\xE5\xF2\"\n"
         "  INDEX 01 00:01:00\n",
         L""},
    };
    for (const Case& c : cases) {
        // Each case starts with nothing open, since opening a sheet for the open file adds lines
        // to those there.
        m_pApp->closeFile();
        ASSERT_TRUE(OpenSheet(Sheet("enc.cue", c.bytes))) << c.what;
        ASSERT_EQ(Lines().size(), 1u) << c.what;
        EXPECT_EQ(Lines()[0].m_nPosition, 1000) << c.what;
        EXPECT_EQ(Lines()[0].m_sTitle, c.title) << c.what;
    }
}

TEST_F(CueImportTest, ALongTitleThatTheParserCutNamesAndTagsItsPart)
{
    const std::string audio = Copy("long-mono-32.mp3", "talk.mp3");
    std::string euros;
    // 600 euro signs of three UTF-8 bytes each, 1800 bytes in all.
    for (int i = 0; i < 600; ++i)
        euros += "€";
    const std::string sheet = Sheet(
        "long.cue", "PERFORMER \"P\"\nFILE \"talk.mp3\" MP3\n TRACK 01 AUDIO\n  TITLE \"" + euros
                        + "\"\n  INDEX 01 00:00:00\n TRACK 02 AUDIO\n  TITLE \"B\"\n" + "  INDEX 01 00:10:00\n");
    ASSERT_TRUE(OpenSheet(sheet));
    const std::vector<Split> lines = Lines();
    ASSERT_EQ(lines.size(), 2u);
    // The parser keeps 1,022 bytes of the title: 340 whole characters and
    // two bytes of the next one.
    const std::wstring title(340, L'€');
    // 1022 = 340 × 3 + 2, so the cut-off character is dropped and 340 whole ones remain.
    EXPECT_EQ(lines[0].m_sTitle, title);

    PressSplit(m_Temp.File("out"));
    EXPECT_TRUE(m_Messages.Messages().empty());
    // The name is shortened to 255 bytes between two characters.
    std::string name = "P - ";
    // A sign is added while one more plus ".mp3" still fits in 255 bytes: 4 + 82 × 3 = 250, then
    // ".mp3" makes 254; an 83rd sign would make 257.
    while (name.size() + std::string("€.mp3").size() <= 255)
        name += "€";
    name += ".mp3";
    // Sorted, "P - B.mp3" comes first because 'B' sorts below the euro sign's first byte.
    EXPECT_EQ(FilesIn(m_Temp.File("out")), (std::vector<std::string>{"P - B.mp3", name}));
    m_pApp->closeFile();
    AudioFile* part = GetSplitApp()->OpenFile(Utf8ToWString(m_Temp.File("out/" + name)), nullptr);
    ASSERT_NE(part, nullptr);
    // The tag holds the full 340-character title, not the shortened name.
    EXPECT_EQ(part->GetInfo()->m_sTitle, title);
    EXPECT_EQ(part->GetInfo()->m_sArtist, L"P");
    GetSplitApp()->CloseFile(part);
}

TEST_F(CueImportTest, OnlyTheFirst99TracksGetLines)
{
    // 120 tracks, one every 10 CD frames: the lines stop at the 99th, which
    // keeps its own start and title, wherever the parser finds TRACK 100
    // and those after it: behind bytes it passes over, or behind an INDEX
    // on the line before.
    struct Case {
        const char* what;
        const char* before; // in front of TRACK from the 100th on
        // When set, TRACK from the 100th on is written only behind an INDEX 02 at the end of the
        // previous track.
        bool afterIndex;
        const char* lineEnd;
        // Whether this case also splits and checks the parts.
        bool split;
    };
    const Case cases[] = {
        {"plain", "  ", false, "\n", false},
        {"form feed", "\f", false, "\n", false},
        {"non-breaking space", "  \xC2\xA0", false, "\n", true},
        {"a letter, CR LF", "x", false, "\r\n", false},
        {"after INDEX", "", true, "\n", true},
        {"after INDEX, CR LF", "", true, "\r\n", false},
    };
    Copy("long-mono-32.mp3", "talk.mp3");
    for (const Case& c : cases) {
        SCOPED_TRACE(c.what);
        std::string text = std::string("FILE \"talk.mp3\" MP3") + c.lineEnd;
        for (int i = 1; i <= 120; ++i) {
            char track[160];
            // Without afterIndex every track gets its own TRACK line; the first 99 are indented by
            // two spaces, the rest by before.
            if (i < 100 || !c.afterIndex)
                text += std::string(i < 100 ? "  " : c.before) + "TRACK " + std::to_string(i) + " AUDIO" + c.lineEnd;
            // Track i starts at i × 10 CD frames, written as seconds and frames: i = 99 gives 990
            // frames, 13 s and 15 frames, "00:13:15".
            std::snprintf(track, sizeof track, "    PERFORMER \"P\"%s    TITLE \"T%d\"%s    INDEX 01 00:%02d:%02d%s",
                          c.lineEnd, i, c.lineEnd, i * 10 / 75, i * 10 % 75, c.lineEnd);
            text += track;
            // From track 99 on, each track ends with INDEX 02 at frame 74 of its second followed
            // by the next TRACK, so tracks 100 to 120 appear only behind an INDEX.
            if (c.afterIndex && i >= 99 && i < 120)
                text += "    INDEX 02 00:" + std::to_string(i * 10 / 75) + ":74 TRACK " + std::to_string(i + 1)
                        + " AUDIO" + c.lineEnd;
        }
        m_pApp->closeFile();
        ASSERT_TRUE(OpenSheet(Sheet("many.cue", text)));
        EXPECT_TRUE(m_Messages.Messages().empty());
        const std::vector<Split> lines = Lines();
        ASSERT_EQ(lines.size(), 99u);
        for (size_t i = 0; i < lines.size(); ++i) {
            const int frames = static_cast<int>(i + 1) * 10;
            // (i + 1) × 10 frames at 75 a second, truncated: the first line is 10 × 1000 / 75 =
            // 133 ms, the 99th 990 × 1000 / 75 = 13200 ms.
            EXPECT_EQ(lines[i].m_nPosition, frames * 1000 / 75) << i;
            EXPECT_EQ(lines[i].m_sTitle, L"T" + std::to_wstring(i + 1)) << i;
        }
        if (!c.split)
            continue;
        // The 99th part runs from the 99th track's start to the end.
        const std::string out = m_Temp.File(std::string("out-") + (c.afterIndex ? "index" : "byte"));
        // Separate folders for the two split cases; create_directories returns true only when it
        // made the folder, so a reused name fails here.
        ASSERT_TRUE(boost::filesystem::create_directories(out));
        PressSplit(out);
        EXPECT_TRUE(m_Messages.Messages().empty());
        const std::vector<std::string> files = FilesIn(out);
        EXPECT_EQ(files.size(), 100u); // the part before the first line, untitled
        EXPECT_NE(std::find(files.begin(), files.end(), "P - T99.mp3"), files.end());
        EXPECT_EQ(std::find(files.begin(), files.end(), "P - T100.mp3"), files.end());
        EXPECT_EQ(std::find(files.begin(), files.end(), "P - T120.mp3"), files.end());
    }
}

TEST_F(CueImportTest, SheetsThatCannotBeUsed)
{
    Copy("long-mono-32.mp3", "a.mp3");
    Copy("mp4/mono.m4a", "a.m4a");
    struct Case {
        const char* what;
        std::string bytes;
        const wchar_t* message; // none when empty
    };
    const Case cases[] = {
        {"not a sheet", "this is no sheet\n", L"Unable to open CUE file. Perhaps the file is corrupted."},
        {"empty", "", L"Unable to open CUE file. Perhaps the file is corrupted."},
        {"no usable track", "FILE \"a.mp3\" MP3\n TRACK 01 AUDIO\n  INDEX 00 00:01:00\n", L""},
        // libcue drops the file of a FILE line whose type it does not know.
        {"a file type the parser does not know", "FILE \"a.m4a\" MP4\n TRACK 01 AUDIO\n  INDEX 01 00:00:00\n",
         L"Unable to open file: bad.cue"},
        {"tracks without a file", "TRACK 01 AUDIO\n  INDEX 01 00:00:00\nTRACK 02 AUDIO\n  INDEX 01 00:10:00\n",
         L"Unable to open file: bad.cue"},
    };
    for (const Case& c : cases) {
        const size_t before = m_Messages.Messages().size();
        EXPECT_FALSE(OpenSheet(Sheet("bad.cue", c.bytes))) << c.what;
        const std::vector<std::wstring>& messages = m_Messages.Messages();
        // Only the messages this case added are compared.
        const std::vector<std::wstring> added(messages.begin() + static_cast<std::ptrdiff_t>(before), messages.end());
        // An empty expected message means the case must add none.
        EXPECT_EQ(added, *c.message ? std::vector<std::wstring>{c.message} : std::vector<std::wstring>{}) << c.what;
    }

    // A sheet that cannot be read at all.
    const std::string unreadable = m_Temp.File("src/folder.cue");
    boost::filesystem::create_directories(unreadable);
    EXPECT_FALSE(OpenSheet(unreadable));
    ASSERT_FALSE(m_Messages.Messages().empty());
    EXPECT_EQ(m_Messages.Messages().back(), L"Unable to read CUE file.");
}

TEST_F(CueImportTest, ASheetNamingASheetIsNotFollowed)
{
    const std::string self = m_Temp.File("src/self.cue");
    // self.cue names itself and other.cue names self.cue; neither is followed as audio.
    Sheet("self.cue", "FILE \"self.cue\" MP3\n TRACK 01 AUDIO\n  INDEX 01 00:00:00\n");
    Sheet("other.cue", "FILE \"self.cue\" MP3\n TRACK 01 AUDIO\n  INDEX 01 00:00:00\n");
    // The user is asked for the audio file instead; cancelling ends it.
    m_Dialogs.scriptFile(Dialogs::Cancel);
    EXPECT_FALSE(OpenSheet(self));
    m_Dialogs.scriptFile(Dialogs::Cancel);
    EXPECT_FALSE(OpenSheet(m_Temp.File("src/other.cue")));
    EXPECT_EQ(RequestsOf(ScriptedDialogs::OpenFile), 2);
    ASSERT_FALSE(m_Dialogs.requests().empty());
    // The first chooser proposes the name the sheet gave.
    EXPECT_EQ(m_Dialogs.requests().front().file.proposedName, QStringLiteral("self.cue"));
    EXPECT_EQ(Document(), nullptr);

    // A sheet picked in the chooser is refused as well.
    m_Dialogs.scriptFile(Dialogs::OK, QString::fromStdString(self));
    // The queued pick is the sheet itself; still no document.
    EXPECT_FALSE(OpenSheet(self));
    EXPECT_EQ(Document(), nullptr);

    // The picked audio file opens.
    const std::string audio = Copy("long-mono-32.mp3", "real.mp3");
    m_Dialogs.scriptFile(Dialogs::OK, QString::fromStdString(audio));
    // With real audio picked, the sheet opens it.
    EXPECT_TRUE(OpenSheet(self));
    EXPECT_EQ(Document()->GetInfo()->m_sPath, Utf8ToWString(audio));
    EXPECT_TRUE(m_Messages.Messages().empty());
}

TEST_F(CueImportTest, ALongSheetPathFindsItsAudioNextToTheRealSheet)
{
    std::string folder = "src/";
    // Grows the path past 170 characters; the ASSERT below checks it is past 165.
    while (m_Temp.File(folder).size() < 170)
        folder += "deep-folder-name/";
    boost::filesystem::create_directories(m_Temp.File(folder));
    const std::string audio = Copy("long-mono-32.mp3", "talk.mp3", folder);
    const std::string sheet = Sheet("album.cue", "FILE \"talk.mp3\" MP3\n TRACK 01 AUDIO\n  INDEX 01 00:02:00\n",
                                    folder);
    ASSERT_GT(QString::fromStdString(sheet).size(), 165);
    ASSERT_TRUE(OpenSheet(sheet));
    EXPECT_TRUE(m_Dialogs.requests().empty());
    EXPECT_EQ(Positions(), std::vector<int>{2000});
    // The audio was copied for its path length too; the sheet's copy is gone.
    const std::wstring copy = Document()->GetInfo()->m_sPath;
    EXPECT_NE(copy, Utf8ToWString(audio));
    // Walks the whole scratch folder; a second album.cue anywhere would fail.
    for (boost::filesystem::recursive_directory_iterator it(m_Temp.Path()), end; it != end; ++it)
        EXPECT_TRUE(it->path().filename() != "album.cue" || boost::filesystem::equivalent(it->path(), sheet))
            << it->path();
    // The audio's copy is the application's own: closing deletes it.
    m_pApp->closeFile();
    EXPECT_FALSE(boost::filesystem::exists(ToPath(copy)));
    EXPECT_TRUE(boost::filesystem::exists(audio));
}

TEST_F(CueImportTest, APartNamedLikeTheSourceIsNumbered)
{
    // A track named like the audio file it comes from, split into the
    // source's folder: the part is numbered, every part is written and the
    // source stays as it is.
    const std::string audio = Copy("long-mono-32.mp3", "Band - Song.mp3");
    // The source's bytes, to prove the split does not overwrite it.
    const Bytes before = ReadFileBytes(audio);
    const std::string sheet = Sheet(
        "s.cue", "PERFORMER \"Band\"\nFILE \"Band - Song.mp3\" MP3\n TRACK 01 AUDIO\n  TITLE \"Intro\"\n"
                 "  INDEX 01 00:00:00\n TRACK 02 AUDIO\n  TITLE \"Song\"\n  INDEX 01 00:10:00\n");
    ASSERT_TRUE(OpenSheet(sheet));
    // The split goes into the source's own folder.
    m_Dialogs.scriptFile(Dialogs::OK, QString::fromStdString(m_Temp.File("src")));
    m_Dialogs.scriptAlert(Dialogs::FirstButton);
    m_pApp->splitCrop();
    EXPECT_TRUE(m_Messages.Messages().empty());
    EXPECT_EQ(RequestsOf(ScriptedDialogs::Alert), 0);
    EXPECT_EQ(ReadFileBytes(audio), before);
    // Track "Song" would be named "Band - Song.mp3", the source's name, so it gets " (2)" and no
    // question is asked.
    EXPECT_EQ(FilesIn(m_Temp.File("src")),
              (std::vector<std::string>{"Band - Intro.mp3", "Band - Song (2).mp3", "Band - Song.mp3", "s.cue"}));
}

TEST_F(CueImportTest, TheFileDialogIsWaitedForInsideTheImport)
{
    // The window's own dialogs: the import waits for the panel's answer.
    SetDialogs(nullptr);
    const std::string audio = Copy("long-mono-32.mp3", "picked.mp3", "out");
    const std::string sheet = Sheet("album.cue", "FILE \"gone.mp3\" MP3\n TRACK 01 AUDIO\n  INDEX 01 00:01:00\n");
    QString proposed;
    // A zero-interval single shot fires once an event loop runs, which is inside the panel's own
    // loop while openFile still waits, so the lambda finds the panel open.
    QTimer::singleShot(0, Window(), [&] {
        const QList<QFileDialog*> panels = Window()->findChildren<QFileDialog*>();
        // Exactly one file dialog is a child of the window.
        ASSERT_EQ(panels.size(), 1);
        QFileDialog* panel = panels.front();
        EXPECT_TRUE(panel->isVisible());
        EXPECT_EQ(panel->windowTitle(), QStringLiteral("Choose the Appropriate Audio File"));
        EXPECT_EQ(panel->directory().absolutePath(), QString::fromStdString(m_Temp.File("src")));
        // The preselected file is read before another is selected.
        proposed = panel->selectedFiles().value(0);
        panel->selectFile(QString::fromStdString(audio));
        // QFileDialog declares accept() protected; the cast reaches QDialog's public slot, and the
        // virtual call still runs the file dialog's accept.
        static_cast<QDialog*>(panel)->accept();
    });
    EXPECT_TRUE(OpenSheet(sheet));
    // The scripted dialogs are put back once the import has returned.
    SetDialogs(&m_Dialogs);
    // The panel proposed the name the sheet gave for the missing file.
    EXPECT_EQ(QFileInfo(proposed).fileName(), QStringLiteral("gone.mp3"));
    ASSERT_NE(Document(), nullptr);
    EXPECT_EQ(Document()->GetInfo()->m_sPath, Utf8ToWString(audio));
    EXPECT_EQ(Positions(), std::vector<int>{1000});
}

} // namespace
