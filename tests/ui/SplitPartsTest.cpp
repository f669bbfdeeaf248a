/*
 * Drives the split window end to end over the real engine: each test opens a scratch copy of an
 * MP3 fixture, places cut lines or picks a split mode, answers the folder panel and any alert
 * through the scripted dialogs, and then inspects the files written. The parts the window builds
 * are read with Parts() before Split is pressed, and each written file is checked frame for frame
 * against them by the fixture's ExpectSourceFrames. Other cases cover Xing header counts in VBR
 * parts, tags and file names taken from line texts, a single replace question, names too long for
 * the file system, runs stopped by a failed save, protection of the open source, cancelled panels,
 * and fades at inner edges.
 */
#include "tests/ui/SplitWindowFixture.h"

#include <QLineEdit>
#include <QPushButton>
#include <QTest>

namespace {

// The exact alert text the replace question must show; the replace test compares it as a wide
// string.
const wchar_t kReplaceText[] =
    L"The folder already contains files with the same name. Do you want to replace the existing files?";

uint32_t BigEndian32(const unsigned char* p)
{
    // Reads four bytes, most significant first: the bytes 00 00 00 07 give 7. p must point at four
    // readable bytes.
    return (uint32_t(p[0]) << 24) | (uint32_t(p[1]) << 16) | (uint32_t(p[2]) << 8) | p[3];
}

class SplitPartsTest : public SplitWindowTest {
protected:
    // The path of a file in the scratch "out" folder, where PressSplit usually sends the parts.
    std::string Out(const std::string& name) const { return m_Temp.File("out/" + name); }

    // The parts of the open document as the window builds them.
    std::vector<SplitFragment> Parts() const
    {
        // Picks the builder the way the window would split: silence intervals in silence mode, cut
        // lines otherwise.
        return View()->isSilenceMode() ? m_pApp->buildSilenceFragments() : m_pApp->buildSplitFragments();
    }
};

TEST_F(SplitPartsTest, HandPlacedLinesGiveThePartsBetweenThemFrameForFrame)
{
    const std::string source = Open("long-mono-32.mp3", "talk.mp3");
    const Bytes sourceBytes = ReadFileBytes(source);
    // Used below as milliseconds per pixel: with a zoom of 10, 9 s lands at x = 900. The assertion
    // keeps that division away from zero.
    const double zoom = View()->zoom();
    ASSERT_GT(zoom, 0);

    // Two double-clicks on the waveform, as the user places lines.
    for (double seconds : {9.0, 18.0}) {
        // The vertical middle keeps the click on the waveform; only x carries the time.
        const QPoint at(int(seconds * 1000 / zoom), View()->height() / 2);
        QTest::mouseClick(View(), Qt::LeftButton, {}, at);
        QTest::mouseDClick(View(), Qt::LeftButton, {}, at);
        QTest::mouseRelease(View(), Qt::LeftButton, {}, at);
    }
    ASSERT_EQ(View()->splitList().size(), 2u);
    EXPECT_EQ(m_pApp->getSplitButton()->text(), QStringLiteral("Split"));
    EXPECT_TRUE(m_pApp->getSplitButton()->isEnabled());

    // Two lines give three parts: before the first, between the two, and after the last.
    const std::vector<SplitFragment> parts = Parts();
    ASSERT_EQ(parts.size(), 3u);
    PressSplit(m_Temp.File("out"));

    EXPECT_TRUE(m_Messages.Messages().empty());
    ASSERT_EQ(RequestsOf(ScriptedDialogs::Folder), 1);
    const ScriptedDialogs::Request& panel = m_Dialogs.requests().front();
    EXPECT_EQ(panel.file.title, QStringLiteral("Choose Directory for Results"));
    EXPECT_EQ(panel.file.prompt, QStringLiteral("Save"));
    // With a fresh defaults file for each test, the first panel opens in the home folder.
    EXPECT_EQ(panel.file.directory, QDir::homePath());
    // The chosen folder is kept as a wide string, so it is compared with WFile.
    EXPECT_EQ(m_pApp->resultsFolder(), m_Temp.WFile("out"));

    // FilesIn sorts the names, so they come in the order of their -01 to -03 numbers and line up
    // with parts[i].
    EXPECT_EQ(FilesIn(m_Temp.File("out")), (std::vector<std::string>{"talk-01.mp3", "talk-02.mp3", "talk-03.mp3"}));
    const char* names[] = {"talk-01.mp3", "talk-02.mp3", "talk-03.mp3"};
    for (size_t i = 0; i < parts.size(); ++i)
        ExpectSourceFrames(Out(names[i]), source, parts[i].m_nStart, parts[i].m_nLength, MsPerFrame());
    // Splitting only reads the source; its bytes stay the same.
    EXPECT_EQ(ReadFileBytes(source), sourceBytes);

    // The next panel starts in the folder chosen last.
    m_Dialogs.scriptFile(Dialogs::Cancel);
    // The panel is cancelled; only the folder it opens in is checked.
    m_pApp->splitCrop();
    ASSERT_EQ(RequestsOf(ScriptedDialogs::Folder), 2);
    EXPECT_EQ(m_Dialogs.requests().back().file.directory, QString::fromStdString(m_Temp.File("out")));
}

TEST_F(SplitPartsTest, TimeAndCountModesSplitTheWholeFile)
{
    const std::string source = Open("long-mono-32.mp3", "talk.mp3");

    // Each case holds the mode's menu tag, the text typed into the split field, and the number of
    // parts it must give.
    struct Case {
        int modeTag;
        const char* field;
        size_t parts;
    };
    const Case cases[] = {
        {ParvelloAppDelegate::TagSplitByTime, "000010", 3},
        {ParvelloAppDelegate::TagSplitByCount, "4", 4},
    };
    for (const Case& c : cases) {
        // A folder for each mode, so each run's files are counted alone and none of the first
        // run's names is present for the second.
        const std::string folder = m_Temp.File("out/mode" + std::to_string(c.modeTag));
        boost::filesystem::create_directories(folder);
        m_pApp->menuSplitModeChanged(m_pApp->actionWithTag(c.modeTag));
        QLineEdit* field = m_pApp->getSplitField();
        // The time mask overwrites in place; the number field takes a new value.
        if (c.modeTag == ParvelloAppDelegate::TagSplitByTime)
            field->setCursorPosition(0);
        else
            field->selectAll();
        // The typed text reaches the field as key clicks, as a user's typing would.
        QTest::keyClicks(field, QString::fromLatin1(c.field));
        const std::vector<SplitFragment> parts = Parts();
        // Streaming the field text names the case that failed.
        ASSERT_EQ(parts.size(), c.parts) << c.field;

        PressSplit(folder);
        const std::vector<std::string> files = FilesIn(folder);
        ASSERT_EQ(files.size(), c.parts) << c.field;
        int64_t total = 0;
        for (size_t i = 0; i < parts.size(); ++i) {
            ExpectSourceFrames(folder + "/" + files[i], source, parts[i].m_nStart, parts[i].m_nLength, MsPerFrame());
            total += parts[i].m_nLength;
        }
        // The part lengths must add up to the document's duration.
        EXPECT_EQ(total, int64_t(Duration())) << c.field;
    }
    EXPECT_TRUE(m_Messages.Messages().empty());
}

TEST_F(SplitPartsTest, SilenceModeWritesTheSoundBetweenTheSilences)
{
    const std::string source = Open("tone-silence-tone.mp3", "tones.mp3");
    m_pApp->menuSplitModeChanged(m_pApp->actionWithTag(ParvelloAppDelegate::TagSplitBySilence));
    ASSERT_TRUE(View()->isSilenceMode());
    // The detector has run by the time the mode is switched on.
    ASSERT_FALSE(View()->silenceIntervals().empty()) << "the detector finds the silence in the middle";

    const std::vector<SplitFragment> parts = Parts();
    ASSERT_EQ(parts.size(), 2u);
    // The first part starts at the file's start and the last ends at its end; the 1500 and 2000 ms
    // bounds below keep the middle silence out of both parts.
    EXPECT_EQ(parts[0].m_nStart, 0);
    EXPECT_EQ(parts[1].m_nStart + parts[1].m_nLength, int(Duration()));
    EXPECT_LT(parts[0].m_nLength, 1500);
    EXPECT_GT(parts[1].m_nStart, 2000);

    PressSplit(m_Temp.File("out"));
    EXPECT_TRUE(m_Messages.Messages().empty());
    EXPECT_EQ(FilesIn(m_Temp.File("out")), (std::vector<std::string>{"tones-01.mp3", "tones-02.mp3"}));
    ExpectSourceFrames(Out("tones-01.mp3"), source, parts[0].m_nStart, parts[0].m_nLength, MsPerFrame());
    ExpectSourceFrames(Out("tones-02.mp3"), source, parts[1].m_nStart, parts[1].m_nLength, MsPerFrame());
}

TEST_F(SplitPartsTest, VbrPartsStartWithAXingFrameCountingTheirFrames)
{
    const std::string source = Open("vbr-stereo.mp3");
    // Lines at 1000 and 2000 ms give three parts.
    AddLine(1000);
    AddLine(2000);
    const std::vector<SplitFragment> parts = Parts();
    ASSERT_EQ(parts.size(), 3u);
    PressSplit(m_Temp.File("out"));
    ASSERT_TRUE(m_Messages.Messages().empty());

    const std::vector<std::string> files = FilesIn(m_Temp.File("out"));
    ASSERT_EQ(files, (std::vector<std::string>{"vbr-stereo-01.mp3", "vbr-stereo-02.mp3", "vbr-stereo-03.mp3"}));
    for (size_t i = 0; i < files.size(); ++i) {
        const Bytes part = ReadFileBytes(Out(files[i]));
        ExpectSourceFrames(Out(files[i]), source, parts[i].m_nStart, parts[i].m_nLength, MsPerFrame());
        const std::vector<TestFrame> frames = WalkMp3Frames(part);
        // At least the header frame plus one audio frame.
        ASSERT_GE(frames.size(), 2u);
        ASSERT_TRUE(frames[0].m_bVbrHeader) << files[i];
        EXPECT_FALSE(frames[1].m_bVbrHeader);
        // MPEG-1 stereo: "Xing" behind 36 bytes of header and side information.
        const unsigned char* xing = part.data() + frames[0].m_nOffset + 36;
        ASSERT_EQ(std::string(reinterpret_cast<const char*>(xing), 4), "Xing") << files[i];
        // The flags word after "Xing" must be 7: the frame count, byte count and TOC fields are
        // present, so the counts sit at offsets 8 and 12.
        EXPECT_EQ(BigEndian32(xing + 4), 7u);
        size_t audioBytes = 0;
        for (size_t k = 1; k < frames.size(); ++k)
            audioBytes += frames[k].m_nLength;
        // Every frame written counts, the last part's up to the end of the
        // source's last frame, before the tag.
        EXPECT_EQ(BigEndian32(xing + 8), frames.size() - 1) << files[i];
        // The byte count includes the header frame itself: seven audio frames of 400 bytes behind
        // a 400-byte header give 3200.
        EXPECT_EQ(BigEndian32(xing + 12), audioBytes + frames[0].m_nLength) << files[i];
    }
}

TEST_F(SplitPartsTest, PartsAreTaggedAndNamedFromTheirTexts)
{
    Open("tags-v23-utf16.mp3", "show.mp3");
    // The first line has both texts, the second none, and the third a title alone.
    AddLine(0, L"AC/DC", L"Act 1: Intro");
    AddLine(1000);
    AddLine(2000, L"", L"Только заголовок");
    PressSplit(m_Temp.File("out"));
    ASSERT_TRUE(m_Messages.Messages().empty());
    // The "/" in the performer becomes "-" in the name; the line with no texts gets the source's
    // name with a number; a title alone leaves an empty performer in front of " - ".
    ASSERT_EQ(FilesIn(m_Temp.File("out")),
              (std::vector<std::string>{" - Только заголовок.mp3", "AC-DC - Act 1: Intro.mp3", "show-01.mp3"}));
    // The window's document is closed first; each part is then opened and closed through the
    // engine, so TearDown finds no document left open.
    m_pApp->closeFile();

    struct Expected {
        const char* file;
        const wchar_t* title;
        const wchar_t* artist;
    };
    // Texts a part lacks come from the source's tags.
    const Expected expected[] = {
        {"AC-DC - Act 1: Intro.mp3", L"Act 1: Intro", L"AC/DC"},
        {"show-01.mp3", L"Заголовок 日本", L"Исполнитель"},
        {" - Только заголовок.mp3", L"Только заголовок", L"Исполнитель"},
    };
    for (const Expected& e : expected) {
        AudioFile* part = GetSplitApp()->OpenFile(Utf8ToWString(Out(e.file)), nullptr);
        ASSERT_NE(part, nullptr) << e.file;
        EXPECT_EQ(part->GetInfo()->m_sTitle, e.title) << e.file;
        EXPECT_EQ(part->GetInfo()->m_sArtist, e.artist) << e.file;
        // Every part carries the source's album.
        EXPECT_EQ(part->GetInfo()->m_sAlbum, L"Альбом") << e.file;
        GetSplitApp()->CloseFile(part);
    }
}

TEST_F(SplitPartsTest, TheReplaceQuestionComesOnceBeforeAnythingIsWritten)
{
    Open("long-mono-32.mp3", "talk.mp3");
    // Nine lines at 2500 to 22500 ms give ten parts, talk-01 to talk-10.
    for (int s = 1; s <= 9; ++s)
        AddLine(s * 2500);
    ASSERT_EQ(Parts().size(), 10u);
    const Bytes old = {1, 2, 3};
    // A file under one part's name; its three bytes show whether that file was replaced.
    ASSERT_TRUE(WriteFileBytes(Out("talk-07.mp3"), old));

    // Cancel: nothing is written.
    m_Dialogs.scriptFile(Dialogs::OK, QString::fromStdString(m_Temp.File("out")));
    // FirstButton + 1 answers the second button, Cancel according to the button list checked
    // below.
    m_Dialogs.scriptAlert(Dialogs::FirstButton + 1);
    m_pApp->splitCrop();
    ASSERT_EQ(RequestsOf(ScriptedDialogs::Alert), 1);
    const ScriptedDialogs::Request& question = m_Dialogs.requests().back();
    EXPECT_EQ(QStringToWString(question.alert.text), kReplaceText);
    EXPECT_EQ(question.alert.buttons, (QStringList{QStringLiteral("Replace"), QStringLiteral("Cancel")}));
    // Only the file that was there before is left, unchanged.
    EXPECT_EQ(FilesIn(m_Temp.File("out")), std::vector<std::string>{"talk-07.mp3"});
    EXPECT_EQ(ReadFileBytes(Out("talk-07.mp3")), old);

    // Replace, answered later: the list of the moment of the question is
    // written, all ten parts, and the question is not asked again.
    m_Dialogs.setDeferred(true);
    m_Dialogs.scriptFile(Dialogs::OK, QString::fromStdString(m_Temp.File("out")));
    m_pApp->splitCrop();
    // deliver answers the folder panel; the replace question is then the one request still
    // pending.
    ASSERT_TRUE(m_Dialogs.deliver());
    ASSERT_EQ(m_Dialogs.pendingCount(), 1);
    // While the question is open, nothing is written.
    EXPECT_EQ(FilesIn(m_Temp.File("out")), std::vector<std::string>{"talk-07.mp3"});
    // The lines are cleared while the question waits; ten files after Replace show that the run
    // uses the parts listed when it asked.
    View()->clearSplitList();
    ASSERT_TRUE(m_Dialogs.answerAlert(Dialogs::FirstButton));
    // RequestsOf counts for the whole test: the first alert came from the cancelled run, so
    // Replace raised no second question.
    EXPECT_EQ(RequestsOf(ScriptedDialogs::Alert), 2);
    EXPECT_EQ(FilesIn(m_Temp.File("out")).size(), 10u);
    EXPECT_NE(ReadFileBytes(Out("talk-07.mp3")), old);
    EXPECT_TRUE(m_Messages.Messages().empty());
}

TEST_F(SplitPartsTest, ANameTooLongForTheFileSystemIsShortenedToFit)
{
    const std::string source = Open("long-mono-32.mp3", "talk.mp3");
    const double msPerFrame = MsPerFrame();
    // 300 bytes each in UTF-8; the two titles differ only past any cut.
    const std::wstring performer(150, L'\u00E9');
    const std::wstring title(100, L'\u2603');
    // The two titles differ only in their last character, so once cut they can end up as the same
    // name.
    AddLine(0, performer, title + L"1");
    AddLine(9000, performer, title + L"2");
    PressSplit(m_Temp.File("out"));
    // The folder is empty: no question, and every part is written.
    EXPECT_EQ(RequestsOf(ScriptedDialogs::Alert), 0);
    ASSERT_TRUE(m_Messages.Messages().empty());
    const std::vector<std::string> files = FilesIn(m_Temp.File("out"));
    ASSERT_EQ(files.size(), 2u);
    const std::string head = WStringToUtf8(performer.substr(0, 10));
    for (const std::string& name : files) {
        // 255 bytes is the usual limit for one name on common file systems.
        EXPECT_LE(name.size(), 255u) << name;
        // rfind with position 0 tests that the name starts with the performer's first ten
        // characters.
        EXPECT_EQ(name.rfind(head, 0), 0u) << name;
        // The separator and the start of the title are kept as well.
        EXPECT_NE(name.find(" - \u2603"), std::string::npos) << name;
        EXPECT_FALSE(Utf8ToWString(name).empty()) << "cut inside a character: " << name;
    }
    // Shortened to one name, the second is numbered.
    const auto numbered = [](const std::string& name) { return name.find(" (2).mp3") == name.size() - 8; };
    // Exactly one of the two names carries the " (2)" number; the lambda checks that it ends the
    // name.
    ASSERT_EQ(std::count_if(files.begin(), files.end(), numbered), 1);
    const std::string& second = numbered(files[0]) ? files[0] : files[1];
    const std::string& first = numbered(files[0]) ? files[1] : files[0];
    EXPECT_EQ(first.substr(first.size() - 4), ".mp3");
    // The unnumbered name holds the part from 0 to 9000 ms, and the numbered one the rest of the
    // file.
    ExpectSourceFrames(Out(first), source, 0, 9000, msPerFrame);
    ExpectSourceFrames(Out(second), source, 9000, int(Duration()) - 9000, msPerFrame);

    // The tags keep the whole texts.
    m_pApp->closeFile();
    // The tags of the numbered, shortened part are read back.
    AudioFile* part = GetSplitApp()->OpenFile(Utf8ToWString(Out(second)), nullptr);
    ASSERT_NE(part, nullptr);
    EXPECT_EQ(part->GetInfo()->m_sTitle, title + L"2");
    EXPECT_EQ(part->GetInfo()->m_sArtist, performer);
    GetSplitApp()->CloseFile(part);
}

TEST_F(SplitPartsTest, APartLeadingToOneWrittenBeforeInTheRunStopsIt)
{
    // Two names, one file: here a link; a folder that ignores letter case
    // makes "Name" and "NAME" one file the same way.
    Open("long-mono-32.mp3", "talk.mp3");
    AddLine(9000);
    AddLine(18000);
    // The relative target resolves inside "out", so writing talk-02 would write into talk-01. The
    // name already exists, so the replace question comes first.
    boost::filesystem::create_symlink("talk-01.mp3", Out("talk-02.mp3"));
    m_Dialogs.scriptFile(Dialogs::OK, QString::fromStdString(m_Temp.File("out")));
    // The question is answered Replace, so the run goes on to write.
    m_Dialogs.scriptAlert(Dialogs::FirstButton);
    m_pApp->splitCrop();
    EXPECT_EQ(RequestsOf(ScriptedDialogs::Alert), 1);
    // The run stops at the second part with one message.
    EXPECT_EQ(m_Messages.Messages(), std::vector<std::wstring>{L"Unable to save fragment."});
    // The first part is as it was written: the second never went over it.
    const Bytes first = ReadFileBytes(Out("talk-01.mp3"));
    ASSERT_FALSE(first.empty());
    // talk-01 keeps its 9000 / ms-per-frame audio frames: the second part never wrote through the
    // link.
    EXPECT_EQ(AudioFramesOf(first).size(), size_t(9000 / MsPerFrame()));
    EXPECT_FALSE(boost::filesystem::exists(Out("talk-03.mp3")));
}

TEST_F(SplitPartsTest, AFolderInThePlaceOfAPartStopsTheRun)
{
    Open("long-mono-32.mp3", "talk.mp3");
    AddLine(9000);
    AddLine(18000);
    // A folder under the second part's name, where that part's file would go.
    boost::filesystem::create_directories(Out("talk-02.mp3"));
    m_Dialogs.scriptFile(Dialogs::OK, QString::fromStdString(m_Temp.File("out")));
    m_Dialogs.scriptAlert(Dialogs::FirstButton);
    m_pApp->splitCrop();
    EXPECT_EQ(RequestsOf(ScriptedDialogs::Alert), 1);
    EXPECT_EQ(m_Messages.Messages(), std::vector<std::wstring>{L"Unable to save fragment."});
    // The first part is written, no part after the failed one.
    EXPECT_TRUE(boost::filesystem::is_regular_file(Out("talk-01.mp3")));
    EXPECT_FALSE(boost::filesystem::exists(Out("talk-03.mp3")));
    // The failed save leaves the user's folder where it was, empty or not.
    EXPECT_TRUE(boost::filesystem::is_directory(Out("talk-02.mp3")));
    // A failed run leaves the cut lines and the open document in place.
    EXPECT_EQ(View()->splitList().size(), 2u);
    EXPECT_NE(Document(), nullptr);
}

TEST_F(SplitPartsTest, APartIsNeverWrittenOverTheOpenSource)
{
    // A part named like the source, in the source's own folder: it is
    // numbered, and the replace question is about the parts alone.
    const std::string source = Open("long-mono-32.mp3", "Band - Song.mp3");
    const Bytes sourceBytes = ReadFileBytes(source);
    // The line with no texts gives "Band - Song-01"; the one named Band and Song would match the
    // source's name, so it gets " (2)".
    AddLine(0);
    AddLine(9000, L"Band", L"Song");
    const std::vector<std::string> files = {"Band - Song (2).mp3", "Band - Song-01.mp3", "Band - Song.mp3"};
    // The first round finds only the source in the folder, so no question is asked; the second
    // finds the parts there already and answers Replace.
    for (bool again : {false, true}) {
        SCOPED_TRACE(again ? "the parts there already" : "the source alone");
        m_Dialogs.scriptFile(Dialogs::OK, QString::fromStdString(m_Temp.File("src")));
        if (again)
            m_Dialogs.scriptAlert(Dialogs::FirstButton);
        m_pApp->splitCrop();
        // Counted for the whole test: one question in all, from the second round only, so the
        // source's own name never raised it.
        EXPECT_EQ(RequestsOf(ScriptedDialogs::Alert), again ? 1 : 0);
        EXPECT_TRUE(m_Messages.Messages().empty());
        EXPECT_EQ(FilesIn(m_Temp.File("src")), files);
        EXPECT_EQ(ReadFileBytes(source), sourceBytes);
        // The numbered part holds the second range, never the source's own bytes.
        ExpectSourceFrames(m_Temp.File("src/Band - Song (2).mp3"), source, 9000, int(Duration()) - 9000, MsPerFrame());
    }
}

TEST_F(SplitPartsTest, CancelledOrEmptyPanelsWriteNothing)
{
    Open("long-mono-32.mp3", "talk.mp3");
    // Nothing to split: no panel.
    m_pApp->splitCrop();
    EXPECT_TRUE(m_Dialogs.requests().empty());

    AddLine(9000);
    m_Dialogs.scriptFile(Dialogs::Cancel);
    m_pApp->splitCrop();
    // OK with an empty path writes nothing, like Cancel.
    m_Dialogs.scriptFile(Dialogs::OK, QString());
    m_pApp->splitCrop();
    EXPECT_EQ(RequestsOf(ScriptedDialogs::Folder), 2);
    // No results folder is stored after either panel.
    EXPECT_TRUE(m_pApp->resultsFolder().empty());
    EXPECT_TRUE(FilesIn(m_Temp.File("out")).empty());
    EXPECT_TRUE(m_Messages.Messages().empty());
}

// The level of a part's first or last frame against the same frame of the
// source: 0 when unchanged, else the global_gain steps it was lowered by.
int Lowered(const std::vector<unsigned char>& part, const std::vector<unsigned char>& source,
            const SplitFragment& range, double msPerFrame, bool head)
{
    // Both files are walked without VBR header frames, so indexes count audio frames only.
    const std::vector<TestFrame> partFrames = SplitWindowTest::AudioFramesOf(part);
    const std::vector<TestFrame> sourceFrames = SplitWindowTest::AudioFramesOf(source);
    // The part's first frame maps to the source frame trunc(start / ms per frame), as in
    // ExpectSourceFrames: 9000 ms at 26 ms per frame gives frame 346.
    const size_t first = static_cast<size_t>(range.m_nStart / msPerFrame);
    const size_t index = head ? 0 : partFrames.size() - 1;
    const TestFrame& p = partFrames.at(index);
    const TestFrame& s = sourceFrames.at(first + index);
    // Positive when the part's frame has the lower global_gain; only the first value of each frame
    // is compared.
    return GlobalGains(source.data() + s.m_nOffset).front() - GlobalGains(part.data() + p.m_nOffset).front();
}

TEST_F(SplitPartsTest, FadesLowerInnerEdgesOnlyWithCutLines)
{
    const std::string source = Open("long-mono-32.mp3", "talk.mp3");
    const Bytes sourceBytes = ReadFileBytes(source);
    AddLine(9000);
    AddLine(18000);
    // Fades of two seconds in and out, picked by their tags.
    SetFades(2, 2);
    const std::vector<SplitFragment> parts = Parts();
    PressSplit(m_Temp.File("out"));
    ASSERT_TRUE(m_Messages.Messages().empty());

    const char* names[] = {"talk-01.mp3", "talk-02.mp3", "talk-03.mp3"};
    struct Edges {
        bool in, out;
    };
    // The file's own start and end keep their level; every inner edge starts
    // from (or ends in) -40 dB: its outermost frame is some 20 steps of 1.5 dB
    // down.
    const Edges expected[] = {{false, true}, {true, true}, {true, false}};
    for (size_t i = 0; i < 3; ++i) {
        const Bytes part = ReadFileBytes(Out(names[i]));
        const int in = Lowered(part, sourceBytes, parts[i], MsPerFrame(), true);
        const int out = Lowered(part, sourceBytes, parts[i], MsPerFrame(), false);
        // Twelve steps is 18 dB, a margin below the roughly 20 steps an inner edge is lowered by.
        EXPECT_EQ(in >= 12, expected[i].in) << names[i] << " lowered by " << in;
        EXPECT_EQ(out >= 12, expected[i].out) << names[i] << " lowered by " << out;
        // An edge without a cut line must keep exactly the source's level.
        EXPECT_TRUE(in == 0 || expected[i].in) << names[i];
        EXPECT_TRUE(out == 0 || expected[i].out) << names[i];
    }
}

TEST_F(SplitPartsTest, SilenceModeFadesEveryPartAfterAndBeforeASilence)
{
    const std::string source = Open("long-mono-32.mp3", "talk.mp3");
    const Bytes sourceBytes = ReadFileBytes(source);
    // Silence mode is switched on and the intervals are set by hand, so no detection decides the
    // parts.
    m_pApp->setSilenceMode(true);
    const int d = int(Duration());
    // Given out of order: silences at the end, at the start and at 12 s leave two parts, from 2000
    // to 12000 ms and from 14000 ms to 3 s before the end.
    View()->setSilenceIntervals({{d - 3000, 3000}, {0, 2000}, {12000, 2000}});
    SetFades(1, 1);
    const std::vector<SplitFragment> parts = Parts();
    ASSERT_EQ(parts.size(), 2u);
    PressSplit(m_Temp.File("out"));
    ASSERT_TRUE(m_Messages.Messages().empty());
    const char* names[] = {"talk-01.mp3", "talk-02.mp3"};
    for (size_t i = 0; i < 2; ++i) {
        const Bytes part = ReadFileBytes(Out(names[i]));
        // Each part starts right after a silence and ends right before one, so both of its edges
        // are faded.
        EXPECT_GE(Lowered(part, sourceBytes, parts[i], MsPerFrame(), true), 12) << names[i];
        EXPECT_GE(Lowered(part, sourceBytes, parts[i], MsPerFrame(), false), 12) << names[i];
    }
}

} // namespace
