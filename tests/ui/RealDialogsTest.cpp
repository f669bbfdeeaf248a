#include "tests/ui/DialogDriver.h"
#include "tests/ui/SplitWindowFixture.h"

#include <QApplication>
#include <QFileDialog>
#include <QMessageBox>

#include <functional>
#include <memory>

// The window driven through Qt's own file dialogs and alerts, as a user
// drives it: a path typed into the dialog and Return pressed. These are the
// roads where an answer that runs inside the dialog's own signal, or events
// processed while the dialog is on the stack, destroy the dialog under its
// own feet.

namespace {

class RealDialogsTest : public SplitWindowTest {
protected:
    void SetUp() override
    {
        SplitWindowTest::SetUp();
        // The fixture's script answers nothing here: the Qt dialogs are back.
        SetDialogs(nullptr);
        m_pDriver = std::make_unique<DialogDriver>(Window());
    }

    void TearDown() override
    {
        m_pDriver.reset();
        SplitWindowTest::TearDown();
    }

    bool NoDialogLeft() const
    {
        return Window()->findChildren<QFileDialog*>().isEmpty() && Window()->findChildren<QMessageBox*>().isEmpty();
    }

    // Waits until the driver has answered every dialog and they are gone.
    bool Answered()
    {
        return WaitUntil([&] { return m_pDriver->done() && !m_pApp->isOpening() && NoDialogLeft(); });
    }

    // Opens `path` through File > Open.
    bool OpenThroughTheDialog(const std::string& path)
    {
        m_pDriver->typePath(path);
        m_pApp->onOpenFiles();
        return Answered() && Document() && Document()->GetInfo()->m_sPath == Utf8ToWString(path);
    }

    // A source long enough that its open runs over many turns of the event
    // loop: the fixture's frames repeated to about `seconds` at 128 kbit/s.
    std::string LongSource(const std::string& fixture, const std::string& name, size_t seconds = 300)
    {
        const std::string path = m_Temp.File("src/" + name);
        EXPECT_TRUE(WriteFileBytes(path, RepeatAudioFrames(ReadFileBytes(FixturePath(fixture)), seconds * 16'000)));
        return path;
    }

    std::unique_ptr<DialogDriver> m_pDriver;
};

TEST_F(RealDialogsTest, OpensMp3FilesTypedIntoTheOpenDialogTwentyTimes)
{
    const std::string sources[] = {LongSource("cbr-128-stereo-notag.mp3", "cbr.mp3"),
                                   LongSource("vbr-stereo.mp3", "vbr.mp3")};
    for (int i = 0; i < 20; ++i) {
        ASSERT_TRUE(OpenThroughTheDialog(sources[i % 2])) << "open " << i;
        EXPECT_EQ(Window()->windowTitle(), QString::fromStdString(i % 2 ? "vbr" : "cbr"));
    }
    EXPECT_TRUE(m_Messages.Messages().empty());
}

TEST_F(RealDialogsTest, CueSheetThroughTheOpenDialogAsksForItsMissingAudio)
{
    const std::string audio = LongSource("cbr-128-stereo-notag.mp3", "found.mp3");
    const std::string sheet = m_Temp.File("src/album.cue");
    const std::string text = "FILE \"missing.mp3\" MP3\n"
                             "  TRACK 01 AUDIO\n    INDEX 01 00:00:00\n"
                             "  TRACK 02 AUDIO\n    INDEX 01 01:00:00\n"
                             "  TRACK 03 AUDIO\n    INDEX 01 02:00:00\n";
    ASSERT_TRUE(WriteFileBytes(sheet, Bytes(text.begin(), text.end())));

    m_pDriver->typePath(sheet);
    m_pDriver->typePath(audio);
    m_pApp->onOpenFiles();
    ASSERT_TRUE(Answered());
    EXPECT_EQ(m_pDriver->dialogTitles(),
              (QStringList{QStringLiteral("Open"), QStringLiteral("Choose the Appropriate Audio File")}));
    ASSERT_NE(Document(), nullptr);
    EXPECT_EQ(Document()->GetInfo()->m_sPath, Utf8ToWString(audio));
    EXPECT_EQ(View()->splitList().size(), 3u);
    EXPECT_TRUE(m_Messages.Messages().empty());
}

TEST_F(RealDialogsTest, CropAndBothRemovesThroughTheSaveDialogReopenTheirResults)
{
    const std::string source = LongSource("cbr-128-stereo-notag.mp3", "talk.mp3", 120);
    const std::string target = m_Temp.File("out/result.mp3");
    ASSERT_TRUE(OpenThroughTheDialog(source));
    const double duration = Duration();
    const struct {
        const char* what;
        std::function<void()> run;
        double expectedMs;
    } cases[] = {
        {"crop",
         [&] {
             SelectRange(10'000, 30'000);
             m_pApp->splitCrop();
         },
         30'000},
        {"remove selection",
         [&] {
             SelectRange(10'000, 30'000);
             m_pApp->remove();
         },
         duration - 30'000},
        {"remove silences",
         [&] {
             m_pApp->setSilenceMode(true);
             View()->setSilenceIntervals({{10'000, 2'000}, {50'000, 8'000}});
             m_pApp->recalcFadeEffects();
             m_pApp->remove();
         },
         duration - 10'000},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.what);
        boost::filesystem::remove(target);
        ASSERT_TRUE(OpenThroughTheDialog(source));
        m_pDriver->typePath(target);
        c.run();
        ASSERT_TRUE(Answered());
        ASSERT_NE(Document(), nullptr);
        EXPECT_EQ(Document()->GetInfo()->m_sPath, Utf8ToWString(target));
        EXPECT_NEAR(double(Duration()), c.expectedMs, 3 * MsPerFrame());
        EXPECT_TRUE(m_Messages.Messages().empty());
        m_pApp->setSilenceMode(false);
    }
}

TEST_F(RealDialogsTest, SplitThroughTheFolderDialogAndTheReplaceQuestion)
{
    const std::string source = LongSource("vbr-stereo.mp3", "talk.mp3", 60);
    const std::string folder = m_Temp.File("out");
    ASSERT_TRUE(OpenThroughTheDialog(source));
    AddLine(20'000);
    AddLine(40'000);

    m_pDriver->typePath(folder);
    m_pApp->splitCrop();
    ASSERT_TRUE(Answered());
    const std::vector<std::string> parts = {"talk-01.mp3", "talk-02.mp3", "talk-03.mp3"};
    ASSERT_EQ(FilesIn(folder), parts);
    const Bytes first = ReadFileBytes(folder + "/talk-01.mp3");

    // Again into the same folder: the replace question, answered by its accepting button.
    ASSERT_TRUE(WriteFileBytes(folder + "/talk-01.mp3", Bytes{1, 2, 3}));
    m_pDriver->typePath(folder);
    m_pDriver->acceptAlert();
    m_pApp->splitCrop();
    ASSERT_TRUE(Answered());
    EXPECT_EQ(m_pDriver->dialogTitles().size(), 3);
    EXPECT_EQ(m_pDriver->alertTexts().size(), 1);
    EXPECT_EQ(ReadFileBytes(folder + "/talk-01.mp3"), first);
    EXPECT_EQ(FilesIn(folder), parts);
    EXPECT_TRUE(m_Messages.Messages().empty());
    EXPECT_EQ(Document()->GetInfo()->m_sPath, Utf8ToWString(source));
}

TEST_F(RealDialogsTest, ASheetWithRepeatedTitlesInASubfolderSplitsIntoOneFilePerTrack)
{
    boost::filesystem::create_directories(m_Temp.File("src/sub"));
    LongSource("cbr-128-stereo-notag.mp3", "sub/x.mp3", 30);
    const std::string sheet = m_Temp.File("src/album.cue");
    const std::string text = "PERFORMER \"Same\"\nFILE \"sub/x.mp3\" MP3\n"
                             "  TRACK 01 AUDIO\n    TITLE \"Name\"\n    INDEX 01 00:00:00\n"
                             "  TRACK 02 AUDIO\n    TITLE \"Name\"\n    INDEX 01 00:10:00\n"
                             "  TRACK 03 AUDIO\n    TITLE \"Other\"\n    INDEX 01 00:20:00\n";
    ASSERT_TRUE(WriteFileBytes(sheet, Bytes(text.begin(), text.end())));

    m_pDriver->typePath(sheet);
    m_pApp->onOpenFiles();
    ASSERT_TRUE(Answered());
    // The Open dialog only: the audio is found for every track.
    EXPECT_EQ(m_pDriver->dialogTitles(), QStringList{QStringLiteral("Open")});
    ASSERT_NE(Document(), nullptr);
    EXPECT_EQ(View()->splitList().size(), 3u);

    const std::string folder = m_Temp.File("out");
    m_pDriver->typePath(folder);
    m_pApp->splitCrop();
    ASSERT_TRUE(Answered());
    EXPECT_EQ(m_pDriver->dialogTitles().size(), 2);
    EXPECT_EQ(FilesIn(folder),
              (std::vector<std::string>{"Same - Name (2).mp3", "Same - Name.mp3", "Same - Other.mp3"}));
    EXPECT_TRUE(m_Messages.Messages().empty());
}

// A part whose name is the source's own is numbered as a name an earlier
// part took, so that every part is written and the source read whole; the
// source is known by file, whatever path names its folder.
TEST_F(RealDialogsTest, APartNamedLikeItsSourceIsNumberedAndEveryPartWritten)
{
    const std::string folder = m_Temp.File("src");
    const std::string source = LongSource("cbr-128-stereo-notag.mp3", "P - A.mp3", 20);
    const Bytes sourceBytes = ReadFileBytes(source);
    const std::string sheet = folder + "/sheet.cue";
    const std::string text = "PERFORMER \"P\"\nFILE \"P - A.mp3\" MP3\n"
                             "  TRACK 01 AUDIO\n    TITLE \"A\"\n    INDEX 01 00:00:00\n"
                             "  TRACK 02 AUDIO\n    TITLE \"B\"\n    INDEX 01 00:10:00\n";
    ASSERT_TRUE(WriteFileBytes(sheet, Bytes(text.begin(), text.end())));
    const std::string link = m_Temp.File("link");
    boost::filesystem::create_directory_symlink(folder, link);

    const struct {
        const char* what;
        std::string folder;  // typed into the folder dialog
        bool numberedExists; // "P - A (2).mp3" is there before the split
    } cases[] = {
        {"the sheet's folder", folder, false},
        {"the folder through a link", link, false},
        {"the numbered name there already", folder, true},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.what);
        boost::filesystem::remove(folder + "/P - A (2).mp3");
        boost::filesystem::remove(folder + "/P - B.mp3");
        if (c.numberedExists) {
            ASSERT_TRUE(WriteFileBytes(folder + "/P - A (2).mp3", Bytes{1, 2, 3}));
        }
        m_pApp->closeFile();
        const int alertsBefore = static_cast<int>(m_pDriver->alertTexts().size());

        m_pDriver->typePath(sheet);
        m_pApp->onOpenFiles();
        ASSERT_TRUE(Answered());
        ASSERT_NE(Document(), nullptr);
        ASSERT_EQ(View()->splitList().size(), 2u);

        m_pDriver->typePath(c.folder);
        // The replace question only for the name that is there and may go.
        if (c.numberedExists)
            m_pDriver->acceptAlert();
        m_pApp->splitCrop();
        ASSERT_TRUE(Answered());
        EXPECT_EQ(static_cast<int>(m_pDriver->alertTexts().size()) - alertsBefore, c.numberedExists ? 1 : 0);
        EXPECT_TRUE(m_Messages.Messages().empty());
        EXPECT_EQ(FilesIn(folder), (std::vector<std::string>{"P - A (2).mp3", "P - A.mp3", "P - B.mp3", "sheet.cue"}));
        EXPECT_EQ(ReadFileBytes(source), sourceBytes);
        const double msPerFrame = MsPerFrame();
        constexpr int cut = 10'000; // the second track's index
        ExpectSourceFrames(folder + "/P - A (2).mp3", source, 0, cut, msPerFrame);
        ExpectSourceFrames(folder + "/P - B.mp3", source, cut, int(Duration()) - cut, msPerFrame);
    }
}

TEST_F(RealDialogsTest, CropOfADeletedFileStartsItsSaveDialogInTheFolderItWasOpenedFrom)
{
    const std::string source = LongSource("cbr-128-stereo-notag.mp3", "talk.mp3", 30);
    ASSERT_TRUE(OpenThroughTheDialog(source));
    ASSERT_TRUE(boost::filesystem::remove(source));
    const std::string target = m_Temp.File("out/cropped.mp3");
    m_pDriver->typePath(target);
    SelectRange(5'000, 10'000);
    m_pApp->splitCrop();
    ASSERT_TRUE(Answered());
    ASSERT_FALSE(m_pDriver->directories().empty());
    EXPECT_EQ(m_pDriver->directories().back(), QString::fromStdString(m_Temp.File("src")));
    ASSERT_NE(Document(), nullptr);
    EXPECT_EQ(Document()->GetInfo()->m_sPath, Utf8ToWString(target));
    EXPECT_NEAR(double(Duration()), 10'000, 3 * MsPerFrame());
    EXPECT_TRUE(m_Messages.Messages().empty());
}

} // namespace
