#include "tests/ui/SplitWindowFixture.h"

#include "engine/UndoManager.h"
#include "ui/SilencePanelController.h"
#include "ui/rules/SilenceIntervals.h"

#include <QLineEdit>
#include <QTest>

namespace {

// Parts and results that would hold no whole frame are not written, and a
// failed crop or remove leaves the document open as it was.
class NoEmptyPartsTest : public SplitWindowTest {
protected:
    // Silence mode with the panel's threshold typed in, as a user would.
    void DetectWithThreshold(const QString& dB)
    {
        m_pApp->menuSplitModeChanged(m_pApp->actionWithTag(ParvelloAppDelegate::TagSplitBySilence));
        QLineEdit* level = m_pApp->getSilencePanel()->silenceLevelField();
        level->selectAll();
        QTest::keyClicks(level, dB);
        QTest::keyClick(level, Qt::Key_Return);
    }

    // KDG files left in the temporary folder.
    std::vector<std::string> TempResults() const
    {
        std::vector<std::string> names;
        for (const std::string& name : FilesIn(m_Temp.Path()))
            if (name.rfind("KDG", 0) == 0)
                names.push_back(name);
        return names;
    }
};

// At 0 dB the whole file is silence: Split has nothing to write and Remove
// would leave nothing. Neither asks for a place nor writes anything.
TEST_F(NoEmptyPartsTest, ZeroDecibelSilenceWritesNoPart)
{
    const std::string source = Open("long-mono-32.mp3", "talk.mp3");
    const Bytes sourceBytes = ReadFileBytes(source);
    DetectWithThreshold("0");
    ASSERT_TRUE(View()->isSilenceMode());
    ASSERT_FALSE(View()->silenceIntervals().empty());
    const std::vector<SilenceInterval> silences = View()->silenceIntervals();
    EXPECT_TRUE(m_pApp->buildSilenceFragments().empty());

    PressSplit(m_Temp.File("out"));
    EXPECT_EQ(m_Messages.Messages(), std::vector<std::wstring>{L"Unable to save fragment."});
    EXPECT_EQ(RequestsOf(ScriptedDialogs::Folder), 0);
    EXPECT_TRUE(m_pApp->resultsFolder().empty());

    m_Dialogs.scriptFile(Dialogs::OK, QString::fromStdString(m_Temp.File("out/r.mp3")));
    m_pApp->remove();
    ASSERT_FALSE(m_Messages.Messages().empty());
    EXPECT_EQ(m_Messages.Messages().back(), L"Unable to save file.");
    EXPECT_EQ(RequestsOf(ScriptedDialogs::SaveFile), 0);
    // Asked directly, as the sheet would: the same answer, nothing written.
    EXPECT_FALSE(m_pApp->removeToFile(m_Temp.WFile("out/r.mp3")));
    ASSERT_FALSE(m_Messages.Messages().empty());
    EXPECT_EQ(m_Messages.Messages().back(), L"Unable to save file.");
    EXPECT_EQ(m_Messages.Messages().size(), 3u);

    EXPECT_TRUE(FilesIn(m_Temp.File("out")).empty());
    EXPECT_TRUE(TempResults().empty());
    ASSERT_NE(Document(), nullptr);
    EXPECT_EQ(Document()->GetInfo()->m_sPath, Utf8ToWString(source));
    EXPECT_EQ(View()->silenceIntervals(), silences);
    EXPECT_EQ(ReadFileBytes(source), sourceBytes);
}

// A stretch between silences or cut lines is a part when the engine would
// write a frame for it, however short; one without a frame's start is left
// out. Every frame of the source lies in exactly one part.
TEST_F(NoEmptyPartsTest, EveryFrameLiesInOnePart)
{
    const std::string source = Open("long-mono-32.mp3", "talk.mp3");
    const double frame = MsPerFrame();
    const int duration = static_cast<int>(Duration());
    ASSERT_NEAR(frame, 26.122, 0.001);

    // [5000, 5010) holds no frame's start.
    m_pApp->setSilenceMode(true);
    View()->setSilenceIntervals({{0, 5000}, {5010, 3000}, {20000, duration - 20000 - 5}});
    const std::vector<SplitFragment> silenceParts = m_pApp->buildSilenceFragments();
    ASSERT_EQ(silenceParts.size(), 2u);
    EXPECT_EQ(silenceParts[0].m_nStart, 8010);
    EXPECT_EQ(silenceParts[0].m_nLength, 20000 - 8010);
    EXPECT_EQ(silenceParts[1].m_nStart, duration - 5); // the last frame
    PressSplit(m_Temp.File("out"));
    EXPECT_TRUE(m_Messages.Messages().empty());
    EXPECT_EQ(FilesIn(m_Temp.File("out")), (std::vector<std::string>{"talk-01.mp3", "talk-02.mp3"}));

    // Ranges of 10 to 26 ms across a frame's start (20+10, 1000+20, 1040+20,
    // 1300+26 ms) hold one frame each; [1020, 1040) holds none.
    m_pApp->setSilenceMode(false);
    for (const int ms : {20, 30, 1000, 1020, 1040, 1060, 1300, 1326, duration - 3})
        AddLine(ms);
    const std::vector<SplitFragment> parts = m_pApp->buildSplitFragments();
    std::vector<std::pair<int, int>> ranges;
    for (const SplitFragment& part : parts)
        ranges.emplace_back(part.m_nStart, part.m_nLength);
    EXPECT_EQ(ranges, (std::vector<std::pair<int, int>>{{20, 10},
                                                        {30, 970},
                                                        {1000, 20},
                                                        {1040, 20},
                                                        {1060, 240},
                                                        {1300, 26},
                                                        {1326, duration - 3 - 1326},
                                                        {duration - 3, 3}}));
    boost::filesystem::create_directories(m_Temp.File("lines"));
    PressSplit(m_Temp.File("lines"));
    EXPECT_TRUE(m_Messages.Messages().empty());
    const std::vector<std::string> names = FilesIn(m_Temp.File("lines"));
    ASSERT_EQ(names.size(), parts.size());
    const size_t sourceFrames = AudioFramesOf(ReadFileBytes(source)).size();
    size_t next = 0;
    for (size_t i = 0; i < parts.size(); ++i) {
        SCOPED_TRACE(names[i]);
        const std::string part = m_Temp.File("lines/" + names[i]);
        // Each part takes up where the one before ended.
        const size_t first = static_cast<size_t>(parts[i].m_nStart / frame);
        EXPECT_EQ(first, next);
        const size_t count = AudioFramesOf(ReadFileBytes(part)).size();
        // libmpg123 decodes nothing of a stream of one frame.
        if (count > 1)
            ExpectSourceFrames(part, source, parts[i].m_nStart, parts[i].m_nLength, frame);
        else
            EXPECT_EQ(count,
                      std::min(sourceFrames, static_cast<size_t>((parts[i].m_nStart + parts[i].m_nLength) / frame))
                          - first);
        next += count;
    }
    EXPECT_EQ(next, sourceFrames);
}

// A crop or remove whose target cannot be written (its folder is a file)
// keeps the document open with its selection, cut lines and undo history,
// and leaves no temporary result.
TEST_F(NoEmptyPartsTest, AFailedCropOrRemoveKeepsTheWork)
{
    const std::string source = Open("long-mono-32.mp3", "talk.mp3");
    const Bytes sourceBytes = ReadFileBytes(source);
    const std::wstring target = Utf8ToWString(source + "/result.mp3");
    AudioFile* document = Document();
    const unsigned int duration = Duration();
    // Something to undo.
    document->Remove(20000, 1000, true);
    ASSERT_TRUE(document->GetUndoManager()->CanUndo());
    const unsigned int edited = Duration();
    ASSERT_LT(edited, duration);

    struct Case {
        const char* what;
        bool silences;
        bool crop;
        const wchar_t* message;
    };
    const Case cases[] = {
        {"crop", false, true, L"Unable to save result."},
        {"remove the selection", false, false, L"Unable to save result."},
        {"remove the silences", true, false, L"Unable to save file."},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.what);
        m_pApp->setSilenceMode(c.silences);
        if (c.silences) {
            View()->setSilenceIntervals({{2000, 1000}, {8000, 3000}});
        } else {
            AddLine(15000);
            SelectRange(2000, 5000);
        }
        const QPointF selection = View()->selection();
        const std::list<Split> lines = View()->splitList();
        const std::vector<SilenceInterval> silences = View()->silenceIntervals();

        const bool done = c.crop ? m_pApp->cropToFile(target) : m_pApp->removeToFile(target);
        EXPECT_FALSE(done);
        ASSERT_FALSE(m_Messages.Messages().empty());
        EXPECT_EQ(m_Messages.Messages().back(), c.message);
        EXPECT_EQ(Document(), document);
        EXPECT_EQ(Document()->GetInfo()->m_sPath, Utf8ToWString(source));
        EXPECT_EQ(Duration(), edited);
        EXPECT_EQ(View()->selection(), selection);
        EXPECT_EQ(View()->splitList().size(), lines.size());
        EXPECT_EQ(View()->silenceIntervals(), silences);
        EXPECT_TRUE(document->GetUndoManager()->CanUndo());
        EXPECT_TRUE(TempResults().empty());
        EXPECT_EQ(ReadFileBytes(source), sourceBytes);
    }
    EXPECT_EQ(m_Messages.Messages().size(), 3u);

    // The work goes on: the undo still gives back the removed second.
    document->GetUndoManager()->Undo();
    EXPECT_EQ(Duration(), duration);
}

} // namespace
