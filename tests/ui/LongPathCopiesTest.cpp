#include "tests/ui/SplitWindowFixture.h"

namespace {

// Files at paths too long to open in place are opened from the
// application's own copies in private folders of the temporary folder.
class LongPathCopiesTest : public SplitWindowTest {
protected:
    void SetUp() override
    {
        SplitWindowTest::SetUp();
        std::string folder = "src/";
        while (m_Temp.File(folder).size() < 180)
            folder += "a-folder-with-a-long-name/";
        m_sFolder = m_Temp.File(folder.substr(0, folder.size() - 1));
        boost::filesystem::create_directories(m_sFolder);
    }

    // A file in the long folder, from a fixture or the given bytes.
    std::string LongFile(const std::string& name, const std::string& fixture)
    {
        const std::string path = m_sFolder + "/" + name;
        EXPECT_TRUE(WriteFileBytes(path, ReadFileBytes(FixturePath(fixture))));
        return path;
    }
    std::string LongText(const std::string& name, const std::string& text)
    {
        const std::string path = m_sFolder + "/" + name;
        EXPECT_TRUE(WriteFileBytes(path, Bytes(text.begin(), text.end())));
        return path;
    }

    bool OpenPath(const std::string& path) { return m_pApp->openFile(QString::fromStdString(path), nullptr); }

    // The private folders of the copies, and the temporary results.
    std::vector<std::string> TempEntries(const char* prefix) const
    {
        std::vector<std::string> names;
        for (const std::string& name : FilesIn(m_Temp.Path()))
            if (name.rfind(prefix, 0) == 0)
                names.push_back(name);
        return names;
    }

    std::vector<std::wstring> MessagesSince(size_t count) const
    {
        const std::vector<std::wstring>& all = m_Messages.Messages();
        return std::vector<std::wstring>(all.begin() + static_cast<std::ptrdiff_t>(count), all.end());
    }

    std::string DocumentPath() const { return WStringToUtf8(Document()->GetInfo()->m_sPath); }

    std::string m_sFolder;
};

TEST_F(LongPathCopiesTest, APartIsNeverWrittenOverTheUsersFileBehindTheCopy)
{
    // A part named like the source, split into the source's own folder: the
    // user's file is the source, though the document is the copy, so the
    // part is numbered and nothing asks to replace it.
    for (bool fromSheet : {true, false}) {
        SCOPED_TRACE(fromSheet ? "from a sheet" : "by hand");
        const std::string source = LongFile("Band - Song.mp3", "long-mono-32.mp3");
        const Bytes before = ReadFileBytes(source);
        const size_t messages = m_Messages.Messages().size();
        if (fromSheet) {
            const std::string sheet = LongText("s.cue", "FILE \"Band - Song.mp3\" MP3\n TRACK 01 AUDIO\n"
                                                        "  PERFORMER \"Band\"\n  TITLE \"Song\"\n"
                                                        "  INDEX 01 00:00:00\n");
            ASSERT_TRUE(OpenPath(sheet));
        } else {
            ASSERT_TRUE(OpenPath(source));
            AddLine(0);
            AddLine(9000, L"Band", L"Song");
        }
        ASSERT_NE(Document(), nullptr);
        ASSERT_NE(DocumentPath(), source);
        m_pApp->splitCrop();
        ASSERT_TRUE(m_Dialogs.answerFile(Dialogs::OK, QString::fromStdString(m_sFolder)));
        // Were the replace question asked, the answer would be "Replace".
        EXPECT_FALSE(m_Dialogs.answerAlert(Dialogs::FirstButton));

        EXPECT_TRUE(MessagesSince(messages).empty());
        EXPECT_EQ(ReadFileBytes(source), before);
        const std::vector<std::string> parts = fromSheet ? std::vector<std::string>{"Band - Song (2).mp3"}
                                                         : std::vector<std::string>{"Band - Song (2).mp3",
                                                                                    "Band - Song-01.mp3"};
        std::vector<std::string> expected = parts;
        expected.push_back("Band - Song.mp3");
        if (fromSheet)
            expected.push_back("s.cue");
        EXPECT_EQ(FilesIn(m_sFolder), expected);
        m_pApp->closeFile();
        for (const std::string& name : parts)
            boost::filesystem::remove(m_sFolder + "/" + name);
        boost::filesystem::remove(m_sFolder + "/s.cue");
    }
}

TEST_F(LongPathCopiesTest, CropOffersTheUsersFileAndReplacesIt)
{
    const std::string source = LongFile("talk.mp3", "long-mono-32.mp3");
    ASSERT_TRUE(OpenPath(source));
    const double msPerFrame = MsPerFrame();
    SelectRange(5000, 4000);
    m_pApp->splitCrop();

    // The sheet proposes the user's file, not the copy; accepting it
    // replaces that file with the crop, which opens (from a new copy).
    ASSERT_EQ(RequestsOf(ScriptedDialogs::SaveFile), 1);
    const Dialogs::FileRequest panel = m_Dialogs.requests().back().file;
    EXPECT_EQ(panel.directory, QString::fromStdString(m_sFolder));
    EXPECT_EQ(panel.proposedName, QStringLiteral("talk.mp3"));
    ASSERT_TRUE(m_Dialogs.answerFile(Dialogs::OK, panel.directory + QLatin1Char('/') + panel.proposedName));

    EXPECT_TRUE(m_Messages.Messages().empty());
    ASSERT_NE(Document(), nullptr);
    EXPECT_NEAR(double(Duration()), 4000, 2 * msPerFrame);
    EXPECT_EQ(int(AudioFramesOf(ReadFileBytes(source)).size()), int(4000 / msPerFrame));
    EXPECT_EQ(ReadFileBytes(DocumentPath()), ReadFileBytes(source));
    EXPECT_TRUE(TempEntries("KDG").empty());
    EXPECT_EQ(TempEntries("KDL").size(), 1u);
    EXPECT_EQ(m_pApp->resultsFolder(), Utf8ToWString(m_sFolder));

    m_pApp->closeFile();
    EXPECT_TRUE(TempEntries("KDL").empty());
    EXPECT_EQ(FilesIn(m_sFolder), std::vector<std::string>{"talk.mp3"});
}

TEST_F(LongPathCopiesTest, AResultWrittenIntoTheCopysFolderIsTheUsersFile)
{
    enum Command { Crop, RemoveSelection, RemoveSilences };
    struct Case {
        const char* what;
        Command command;
        bool overTheCopy;  // else another name beside it
        double expectedMs; // of the 32 s source
    };
    const Case cases[] = {
        {"crop over the copy", Crop, true, 4000},
        {"crop beside the copy", Crop, false, 4000},
        {"remove the selection over the copy", RemoveSelection, true, -4000},
        {"remove the selection beside the copy", RemoveSelection, false, -4000},
        {"remove the silences over the copy", RemoveSilences, true, -3000},
        {"remove the silences beside the copy", RemoveSilences, false, -3000},
    };
    const std::string source = LongFile("talk.mp3", "long-mono-32.mp3");
    const Bytes sourceBytes = ReadFileBytes(source);
    for (const Case& c : cases) {
        ASSERT_TRUE(OpenPath(source)) << c.what;
        const std::string copy = DocumentPath();
        const unsigned int duration = Duration();
        const double msPerFrame = MsPerFrame();
        const std::string target = c.overTheCopy ? copy
                                                 : boost::filesystem::path(copy).parent_path().string() + "/result.mp3";
        bool done = false;
        if (c.command == RemoveSilences) {
            m_pApp->setSilenceMode(true);
            View()->setSilenceIntervals({{2000, 1000}, {10000, 2000}});
            done = m_pApp->removeToFile(Utf8ToWString(target));
        } else {
            SelectRange(3000, 4000);
            done = c.command == Crop ? m_pApp->cropToFile(Utf8ToWString(target))
                                     : m_pApp->removeToFile(Utf8ToWString(target));
        }
        EXPECT_TRUE(done) << c.what;
        EXPECT_TRUE(m_Messages.Messages().empty()) << c.what;
        ASSERT_NE(Document(), nullptr) << c.what;
        EXPECT_EQ(DocumentPath(), target) << c.what;
        const double expected = c.expectedMs > 0 ? c.expectedMs : duration + c.expectedMs;
        EXPECT_NEAR(double(Duration()), expected, 3 * msPerFrame) << c.what;

        // Closing keeps the result and its folder; the copy beside it goes.
        m_pApp->closeFile();
        EXPECT_TRUE(boost::filesystem::exists(target)) << c.what;
        EXPECT_EQ(boost::filesystem::exists(copy), c.overTheCopy) << c.what;
        EXPECT_TRUE(TempEntries("KDG").empty()) << c.what;
        EXPECT_EQ(ReadFileBytes(source), sourceBytes) << c.what;
        boost::filesystem::remove_all(boost::filesystem::path(target).parent_path());
    }
    EXPECT_TRUE(TempEntries("KDL").empty());
}

TEST_F(LongPathCopiesTest, ACopyThatDoesNotOpenIsDeleted)
{
    const std::string junk(400, 'j');
    LongFile("talk.mp3", "long-mono-32.mp3");
    struct Case {
        const char* what;
        std::string name;
        std::string bytes;
        std::vector<std::wstring> messages;
    };
    const Case cases[] = {
        {"no audio", "junk.mp3", junk, {L"Unable to open file: junk.mp3"}},
        {"another type", "sound.flac", junk, {}},
        {"a broken sheet",
         "broken.cue",
         "this is no sheet\n",
         {L"Unable to open CUE file. Perhaps the file is corrupted."}},
        {"a sheet naming no audio",
         "junk.cue",
         "FILE \"junk.mp3\" MP3\n TRACK 01 AUDIO\n  INDEX 01 00:01:00\n",
         {L"Unable to open file: junk.mp3"}},
    };
    for (const Case& c : cases) {
        const std::string path = LongText(c.name, c.bytes);
        const size_t before = m_Messages.Messages().size();
        EXPECT_FALSE(OpenPath(path)) << c.what;
        EXPECT_EQ(MessagesSince(before), c.messages) << c.what;
        EXPECT_EQ(Document(), nullptr) << c.what;
        EXPECT_TRUE(TempEntries("KDL").empty()) << c.what;
        EXPECT_TRUE(boost::filesystem::exists(path)) << c.what;
    }

    // A sheet's second file is skipped, and no copy is made of it. It is
    // looked for beside the real sheet, as the first one is, so it is found
    // without asking.
    const std::string sheet = LongText("skip.cue", "FILE \"talk.mp3\" MP3\n TRACK 01 AUDIO\n  INDEX 01 00:01:00\n"
                                                   "FILE \"junk.mp3\" MP3\n TRACK 02 AUDIO\n  INDEX 01 00:02:00\n");
    ASSERT_TRUE(OpenPath(sheet));
    EXPECT_EQ(RequestsOf(ScriptedDialogs::OpenFile), 0);
    EXPECT_EQ(View()->splitList().size(), 1u);
    EXPECT_EQ(TempEntries("KDL").size(), 1u);
    // A failed open that does not get as far as closing the open file
    // leaves its copy alone.
    EXPECT_FALSE(OpenPath(m_sFolder + "/sound.flac"));
    ASSERT_NE(Document(), nullptr);
    EXPECT_TRUE(boost::filesystem::exists(DocumentPath()));
    EXPECT_EQ(TempEntries("KDL").size(), 1u);
    m_pApp->closeFile();
    EXPECT_TRUE(TempEntries("KDL").empty());
}

} // namespace
