#include "tests/ui/SplitWindowFixture.h"

#include "tests/support/FakePlayer.h"
#include "tests/support/SourceChanges.h"

#include <functional>

// The window's split, crop, remove and play over a source changed since it
// was opened: bytes changed under the open file are refused with the
// operation's message and nothing is written; a source deleted, renamed or
// replaced by another file is still read as it was opened, by every
// command alike.

namespace {

class ChangedSourceWindowTest : public SplitWindowTest, public ::testing::WithParamInterface<SourceChange> {
protected:
    // One window command writing into `folder`.
    struct Command {
        const char* m_sName;
        const wchar_t* m_sRefusal;
        std::function<void(ChangedSourceWindowTest&, const std::string& folder)> m_Run;
    };

    static const Command kCommands[3];

    // Every file of the folder with its bytes.
    std::vector<std::pair<std::string, Bytes>> Contents(const std::string& folder) const
    {
        std::vector<std::pair<std::string, Bytes>> files;
        for (const std::string& name : FilesIn(folder))
            files.emplace_back(name, ReadFileBytes(folder + "/" + name));
        return files;
    }

    // Answers the panel the command asked for, if it asked for one.
    void Answer(const std::string& path)
    {
        if (m_Dialogs.pendingCount() > 0)
            m_Dialogs.answerFile(Dialogs::OK, QString::fromStdString(path));
    }

    void Split(const std::string& folder)
    {
        AddLine(static_cast<int>(Duration() / 3));
        AddLine(static_cast<int>(Duration() * 2 / 3));
        m_pApp->splitCrop();
        Answer(folder);
    }

    void Crop(const std::string& folder)
    {
        SelectRange(700, 1200);
        m_pApp->splitCrop();
        Answer(folder + "/cropped.mp3");
    }

    void Remove(const std::string& folder)
    {
        SelectRange(700, 1200);
        m_pApp->remove();
        Answer(folder + "/removed.mp3");
    }

    ScopedFakePlayers m_Players;
};

const ChangedSourceWindowTest::Command ChangedSourceWindowTest::kCommands[3] = {
    {"split", L"Unable to save fragment.", [](ChangedSourceWindowTest& t, const std::string& f) { t.Split(f); }},
    {"crop", L"Unable to save fragment.", [](ChangedSourceWindowTest& t, const std::string& f) { t.Crop(f); }},
    {"remove", L"Unable to save file.", [](ChangedSourceWindowTest& t, const std::string& f) { t.Remove(f); }},
};

} // namespace

TEST_P(ChangedSourceWindowTest, WritesNothingFromChangedBytesAndEverythingFromMovedOnes)
{
    const SourceChange change = GetParam();
    const bool refused = ChangesOpenBytes(change);
    for (const Command& command : kCommands) {
        SCOPED_TRACE(std::string(command.m_sName) + ", " + SourceChangeName(change));
        const size_t seen = m_Messages.Messages().size();
        const std::string reference = m_Temp.File(std::string("ref-") + command.m_sName);
        const std::string folder = m_Temp.File(std::string("out-") + command.m_sName);
        boost::filesystem::create_directories(reference);
        boost::filesystem::create_directories(folder);

        // What the command writes from the unchanged source; crop and remove
        // open their result, so the source is opened again.
        const std::string source = Open("vbr-stereo.mp3", "talk.mp3");
        command.m_Run(*this, reference);
        ASSERT_EQ(m_Messages.Messages().size(), seen);
        ASSERT_FALSE(FilesIn(reference).empty());
        m_pApp->closeFile();
        ASSERT_TRUE(m_pApp->openFile(QString::fromStdString(source), nullptr));
        const std::wstring opened = Document()->GetInfo()->m_sPath;

        ASSERT_TRUE(ApplySourceChange(source, change));
        const std::vector<std::string> temporary = FilesIn(m_Temp.Path());
        command.m_Run(*this, folder);
        if (refused) {
            EXPECT_EQ(std::vector<std::wstring>(m_Messages.Messages().begin() + static_cast<std::ptrdiff_t>(seen),
                                                m_Messages.Messages().end()),
                      std::vector<std::wstring>{command.m_sRefusal});
            EXPECT_TRUE(FilesIn(folder).empty());
            EXPECT_EQ(FilesIn(m_Temp.Path()), temporary);
            ASSERT_NE(Document(), nullptr);
            EXPECT_EQ(Document()->GetInfo()->m_sPath, opened);
        } else {
            EXPECT_EQ(m_Messages.Messages().size(), seen);
            EXPECT_EQ(m_Dialogs.pendingCount(), 0);
            ASSERT_FALSE(FilesIn(folder).empty());
            EXPECT_TRUE(Contents(folder) == Contents(reference));
        }
        m_pApp->closeFile();
    }
}

TEST_P(ChangedSourceWindowTest, PlaysTheBytesOpenedOrNothing)
{
    const SourceChange change = GetParam();
    const std::string source = Open("vbr-stereo.mp3", "talk.mp3");
    const Bytes bytes = ReadFileBytes(source);
    FakePlayerScript& player = m_Players.Script();

    // A player kept from before the change goes as well when the bytes changed.
    m_pApp->play();
    ASSERT_TRUE(m_pApp->isPlaying());
    m_pApp->play();
    ASSERT_EQ(player.opened, std::vector<std::string>{source});
    ASSERT_TRUE(ApplySourceChange(source, change));
    m_pApp->play();
    if (ChangesOpenBytes(change)) {
        EXPECT_FALSE(m_pApp->isPlaying());
        EXPECT_EQ(player.alive, 0);
        EXPECT_EQ(player.opened.size(), 1u);
    } else {
        EXPECT_TRUE(m_pApp->isPlaying());
        EXPECT_EQ(player.alive, 1);
        m_pApp->play();
    }

    // A new player reads the bytes opened, through the controller's descriptor.
    m_pApp->closeFile();
    // The player is loaded at open; one that could not be is loaded at Play.
    const std::string again = Copy("vbr-stereo.mp3", "again.mp3");
    player.failOpen = true;
    ASSERT_TRUE(m_pApp->openFile(QString::fromStdString(again), nullptr));
    player.failOpen = false;
    ASSERT_TRUE(ApplySourceChange(again, change));
    player.opened.clear();
    player.sourceBytes.clear();
    m_pApp->play();
    if (ChangesOpenBytes(change)) {
        EXPECT_FALSE(m_pApp->isPlaying());
        EXPECT_TRUE(player.opened.empty());
    } else {
        EXPECT_TRUE(m_pApp->isPlaying());
        ASSERT_EQ(player.opened.size(), 1u);
        // Whatever the path names by now: the bytes opened.
        ASSERT_EQ(player.sourceBytes.size(), 1u);
        EXPECT_TRUE(player.sourceBytes.front() == bytes);
        EXPECT_FALSE(ReadFileBytes(again) == bytes);
        m_pApp->play();
    }
    EXPECT_TRUE(m_Messages.Messages().empty());
}

INSTANTIATE_TEST_SUITE_P(Changes, ChangedSourceWindowTest, ::testing::ValuesIn(kSourceChanges),
                         [](const ::testing::TestParamInfo<SourceChange>& info) {
                             std::string name = SourceChangeName(info.param);
                             std::replace(name.begin(), name.end(), ' ', '_');
                             return name;
                         });
