/*
 * Exercises the window's crop and remove commands, and the removal of silences, on fixture MP3
 * files, checking what they write, what ends up open and what message is shown. A test opens a
 * source, sets a selection or silence intervals, and queues the save panel's reply with Answer. It
 * then runs splitCrop or remove, or calls cropToFile or removeToFile with a target and no panel.
 * Results are judged by frame counts, by decoding them against the source's frames and by
 * comparing bytes, and many tests end by checking that no KDG-named file is left in the temporary
 * folder. FakeControllerFactory supplies a 20 s source whose writes fail or produce text, and a
 * before-exchange hook lets another file take the target path while a command runs.
 */
#include "tests/ui/SplitWindowFixture.h"

#include "engine/FileCopy.h"
#include "tests/support/FakeController.h"
#include "tests/support/Mp3Decoding.h"
#include "tests/support/SourceChanges.h"

#include <QComboBox>

#include <unistd.h>

#include <cmath>
#include <functional>

namespace {

// Answer queues the reply ahead of the command, so it has to be called before splitCrop or remove,
// which then meet the panel already answered.
class CropRemoveTest : public SplitWindowTest {
protected:
    // Written results go under the scratch folder's "out" folder, which the tests also expect to
    // become the results folder.
    std::string Out(const std::string& name) const { return m_Temp.File("out/" + name); }

    // The save panel answered with `path`.
    void Answer(const std::string& path) { m_Dialogs.scriptFile(Dialogs::OK, QString::fromStdString(path)); }

    // KDG files left in the temporary folder.
    std::vector<std::string> TempResults() const
    {
        std::vector<std::string> names;
        // rfind with a start position of 0 can only match at index 0, so this is a prefix test:
        // "KDG1.mp3" counts, "aKDG.mp3" does not.
        for (const std::string& name : FilesIn(m_Temp.Path()))
            if (name.rfind("KDG", 0) == 0)
                names.push_back(name);
        return names;
    }

    // Counts the MP3 frames found in the file's bytes, so length is measured without going through
    // the engine's duration.
    int Frames(const std::string& path) const { return int(AudioFramesOf(ReadFileBytes(path)).size()); }

    // The length of the source's frames from its decoded samples, not from
    // the engine.
    static double DecodedMsPerFrame(const std::string& path)
    {
        const DecodedMp3 decoded = DecodeMp3(path);
        // Returns 0 for a file that gives no rate, channels or frames, so the callers' ASSERT_GT
        // stops the test before anything divides by it.
        if (decoded.m_nRate <= 0 || decoded.m_nChannels <= 0 || decoded.m_Frames.empty())
            return 0.0;
        // The first frame's sample count over the channel count gives samples per channel; for
        // example 2304 values in stereo at 44100 Hz give 1152 / 44100 × 1000 ≈ 26.12 ms.
        return static_cast<double>(decoded.m_Frames.front().size()) / decoded.m_nChannels * 1000.0
               / static_cast<double>(decoded.m_nRate);
    }
    // The source frame a cut at `ms` falls in, by the rule the parts are cut
    // by: trunc(ms / ms per frame).
    static int FrameOf(int ms, double msPerFrame) { return static_cast<int>(std::trunc(ms / msPerFrame)); }

    // Opens a 20 s source that `fakes` makes; its path.
    std::string OpenFakeSource(FakeControllerFactory& fakes)
    {
        // The duration is set before the open, so the controller made by the open reports 20000
        // ms, the length the failure tests compare against.
        fakes.SetDuration(20000);
        const std::string source = m_Temp.File("src/fake.mp3");
        // EXPECT rather than ASSERT because Google Test's ASSERT macros only work in functions
        // returning void; a failure is still recorded.
        EXPECT_TRUE(WriteDetectableFile(source, FT_MP3));
        EXPECT_TRUE(m_pApp->openFile(QString::fromStdString(source), nullptr));
        return source;
    }
};

TEST_F(CropRemoveTest, CropWritesTheSelectionWithBothFadesAndOpensIt)
{
    const std::string source = Open("long-mono-32.mp3", "talk.mp3");
    const Bytes sourceBytes = ReadFileBytes(source);
    const double msPerFrame = MsPerFrame();
    SelectRange(0, 10000);
    SetFades(2, 2);
    // The reply is queued before splitCrop; the crop shows one save panel and then reopens the
    // file it names.
    Answer(Out("cropped.mp3"));
    m_pApp->splitCrop();

    ASSERT_TRUE(m_Messages.Messages().empty());
    ASSERT_EQ(RequestsOf(ScriptedDialogs::SaveFile), 1);
    const ScriptedDialogs::Request& panel = m_Dialogs.requests().front();
    // With no results folder yet, the panel starts in the folder the source was opened from and
    // proposes the source's own name.
    EXPECT_EQ(panel.file.directory, QString::fromStdString(m_Temp.File("src")));
    EXPECT_EQ(panel.file.proposedName, QStringLiteral("talk.mp3"));
    EXPECT_EQ(panel.file.types, QStringList{QStringLiteral("mp3")});
    // The save sets the results folder to the chosen file's folder, where later panels start.
    EXPECT_EQ(m_pApp->resultsFolder(), m_Temp.WFile("out"));

    ASSERT_NE(Document(), nullptr);
    EXPECT_EQ(Document()->GetInfo()->m_sPath, m_Temp.WFile("out/cropped.mp3"));
    EXPECT_NEAR(double(Duration()), 10000, 2 * msPerFrame);
    // The frame count is the selection's length in whole frames, truncated: with 26 ms frames,
    // 10000 / 26 ≈ 384.6 gives 384.
    EXPECT_EQ(Frames(Out("cropped.mp3")), int(10000 / msPerFrame));
    EXPECT_EQ(ReadFileBytes(source), sourceBytes);
    EXPECT_TRUE(TempResults().empty());
    // The reopened result is shown in count mode.
    EXPECT_EQ(m_pApp->getSplitMode()->currentData().toInt(), ParvelloAppDelegate::TagSplitByCount);

    // Unlike Split, Crop fades in at the file's start.
    const Bytes result = ReadFileBytes(Out("cropped.mp3"));
    const TestFrame firstOut = AudioFramesOf(result).front();
    const TestFrame firstIn = AudioFramesOf(sourceBytes).front();
    // The output's first global gain must sit at least 20 steps below the source's first, which a
    // fade-in from the file's very start produces.
    EXPECT_LE(GlobalGains(result.data() + firstOut.m_nOffset).front() + 20,
              GlobalGains(sourceBytes.data() + firstIn.m_nOffset).front());

    // A result in the temporary folder is the user's file: closing keeps it.
    SelectRange(1000, 3000);
    // The target lies at the top level of the temporary folder, the same folder TempResults
    // searches, but is not named like a KDG result.
    Answer(m_Temp.File("kept.mp3"));
    m_pApp->splitCrop();
    ASSERT_NE(Document(), nullptr);
    EXPECT_EQ(Document()->GetInfo()->m_sPath, m_Temp.WFile("kept.mp3"));
    m_pApp->closeFile();
    EXPECT_TRUE(boost::filesystem::exists(m_Temp.File("kept.mp3")));
}

// Each of the three commands runs once per change and is compared byte for byte with the same
// command run on the unchanged source.
TEST_F(CropRemoveTest, ADeletedOrRenamedSourceIsWrittenFromTheBytesOpened)
{
    const struct {
        const char* what;
        std::function<void()> run;
    } commands[] = {
        {"crop",
         [this] {
             SelectRange(700, 1200);
             m_pApp->splitCrop();
         }},
        {"remove",
         [this] {
             SelectRange(700, 1200);
             m_pApp->remove();
         }},
        {"remove silences",
         [this] {
             // Silence intervals are (start, length) pairs in ms; in silence mode remove cuts all
             // of them instead of a selection.
             m_pApp->setSilenceMode(true);
             View()->setSilenceIntervals({{300, 200}, {1200, 300}});
             m_pApp->recalcFadeEffects();
             m_pApp->remove();
         }},
    };
    // Only the first panel starts in the source's folder; its save sets the results folder, so
    // every later panel starts in "out".
    bool first = true;
    for (const auto& command : commands) {
        for (const SourceChange change : {SourceChange::Deleted, SourceChange::Renamed}) {
            SCOPED_TRACE(std::string(command.what) + ", " + SourceChangeName(change));
            const std::string changed = Out(std::string(command.what) + "-" + SourceChangeName(change) + ".mp3");
            // One reference name per command; each pass writes it from an unchanged open and
            // compares it right after.
            const std::string reference = Out(std::string(command.what) + "-unchanged.mp3");

            const std::string source = Open("vbr-stereo.mp3", "talk.mp3");
            // The source changes after the open and before the command, so the command can only
            // use what was opened.
            ASSERT_TRUE(ApplySourceChange(source, change));
            Answer(changed);
            command.run();
            ASSERT_TRUE(m_Messages.Messages().empty());
            // back() is this pass's panel; requests from earlier passes stay in the list.
            const ScriptedDialogs::Request& panel = m_Dialogs.requests().back();
            EXPECT_EQ(panel.kind, ScriptedDialogs::SaveFile);
            // The results folder once there is one, else the folder the file
            // was opened from.
            EXPECT_EQ(panel.file.directory, QString::fromStdString(m_Temp.File(first ? "src" : "out")));
            EXPECT_EQ(panel.file.proposedName, QStringLiteral("talk.mp3"));
            first = false;
            ASSERT_NE(Document(), nullptr);
            EXPECT_EQ(Document()->GetInfo()->m_sPath, Utf8ToWString(changed));
            m_pApp->closeFile();

            // Opens talk.mp3 again and leaves it unchanged; this run's output is the bytes the
            // changed run must match.
            Open("vbr-stereo.mp3", "talk.mp3");
            Answer(reference);
            command.run();
            ASSERT_TRUE(m_Messages.Messages().empty());
            m_pApp->closeFile();
            EXPECT_EQ(ReadFileBytes(changed), ReadFileBytes(reference));
            EXPECT_TRUE(TempResults().empty());
        }
    }
}

// SelectRange takes a start and a signed length, so (5000, 4000) selects 5000 to 9000 ms and the
// result lasts about 4000 ms.
TEST_F(CropRemoveTest, CropOntoTheOpenFileReplacesIt)
{
    const std::string source = Open("long-mono-32.mp3", "talk.mp3");
    SelectRange(5000, 4000);
    // The reply names the open file itself as the target.
    Answer(source);
    m_pApp->splitCrop();
    ASSERT_TRUE(m_Messages.Messages().empty());
    ASSERT_NE(Document(), nullptr);
    EXPECT_EQ(Document()->GetInfo()->m_sPath, Utf8ToWString(source));
    EXPECT_NEAR(double(Duration()), 4000, 2 * MsPerFrame());
    // The folder holds only the replaced file: no temporary or backup file is left beside it.
    EXPECT_EQ(FilesIn(m_Temp.File("src")), std::vector<std::string>{"talk.mp3"});
}

// Another file takes the open file's path just before the crop's result
// would take it: the result does not replace the newcomer, the open file is
// left as it was, and nothing is left behind. Remove onto the open file
// likewise.
TEST_F(CropRemoveTest, CropOrRemoveOntoTheOpenFileLeavesAFilePutAtItsPath)
{
    // Runs once for crop and once for remove, each on a newly opened source.
    for (const bool crop : {true, false}) {
        SCOPED_TRACE(crop ? "crop" : "remove");
        const std::string source = Open("long-mono-32.mp3", "talk.mp3");
        // kept is a hard link to the open file, so its bytes stay reachable after a rename puts
        // another file at the source's path.
        const std::string kept = m_Temp.File("src/kept.mp3");
        const std::string incoming = m_Temp.File("src/incoming.mp3");
        // The link from the previous pass goes first, since link fails when kept already exists.
        boost::filesystem::remove(kept);
        ASSERT_EQ(::link(source.c_str(), kept.c_str()), 0);
        const std::vector<unsigned char> original = ReadFileBytes(source);
        const std::vector<unsigned char> newcomer = ReadFileBytes(FixturePath("cbr-128-stereo.mp3"));
        AudioFile* document = Document();
        SelectRange(5000, 4000);
        Answer(source);
        const size_t messages = m_Messages.Messages().size();
        int calls = 0;
        // The hook runs just before the result would be exchanged into place; it writes the
        // newcomer under another name and renames it over the source, so the path now names a
        // different file.
        SetBeforeExchangeHook([&](const std::wstring&) {
            ++calls;
            ASSERT_TRUE(WriteFileBytes(incoming, newcomer));
            ASSERT_EQ(::rename(incoming.c_str(), source.c_str()), 0);
        });
        if (crop)
            m_pApp->splitCrop();
        else
            m_pApp->remove();
        SetBeforeExchangeHook(nullptr);
        EXPECT_EQ(calls, 1);
        ASSERT_EQ(m_Messages.Messages().size(), messages + 1);
        EXPECT_EQ(m_Messages.Messages().back(), L"Unable to save result.");
        EXPECT_EQ(Document(), document);
        // The newcomer keeps its bytes and the original, reached through kept, keeps its own, so
        // the result replaced neither.
        EXPECT_EQ(ReadFileBytes(source), newcomer);
        EXPECT_EQ(ReadFileBytes(kept), original);
        // incoming is gone because the hook renamed it; nothing else appears in src.
        EXPECT_EQ(FilesIn(m_Temp.File("src")), (std::vector<std::string>{"kept.mp3", "talk.mp3"}));
        EXPECT_TRUE(TempResults().empty());
        m_pApp->closeFile();
        // Removes the link so the next pass can make it again.
        boost::filesystem::remove(kept);
    }
}

TEST_F(CropRemoveTest, RemoveTakesTheSelectionOutEitherWayDragged)
{
    const std::string source = Open("long-mono-32.mp3", "talk.mp3");
    const int before = Frames(source);
    const double msPerFrame = MsPerFrame();
    const double frameMs = DecodedMsPerFrame(source);
    ASSERT_GT(frameMs, 0.0);
    const unsigned int duration = Duration();
    // +5000 from 10000 and -5000 from 15000 both cover 10000 to 15000 ms.
    for (double length : {5000.0, -5000.0}) {
        const std::string target = Out(length > 0 ? "right.mp3" : "left.mp3");
        // Each pass reopens the source, since the previous remove left its result open.
        m_pApp->openFile(QString::fromStdString(source), nullptr);
        SelectRange(length > 0 ? 10000 : 15000, length);
        Answer(target);
        m_pApp->remove();
        ASSERT_TRUE(m_Messages.Messages().empty());
        ASSERT_NE(Document(), nullptr);
        EXPECT_EQ(Document()->GetInfo()->m_sPath, Utf8ToWString(target));
        EXPECT_NEAR(double(Duration()), duration - 5000.0, 2 * msPerFrame);
        // With 26 ms frames, 5000 / 26 ≈ 192 frames fewer, within two either way.
        EXPECT_NEAR(Frames(target), before - 5000 / msPerFrame, 2);
        // The frame after the join is written self-contained: the result
        // decodes as the source's frames on either side do.
        EXPECT_TRUE(DecodesAsItsSources(
            target, {{source, 0, FrameOf(10000, frameMs)}, {source, FrameOf(15000, frameMs), before}}));
    }
    // The drag direction must not change a single byte of the result.
    EXPECT_EQ(ReadFileBytes(Out("right.mp3")), ReadFileBytes(Out("left.mp3")));
    EXPECT_TRUE(TempResults().empty());
}

TEST_F(CropRemoveTest, RemoveAllSilencesShortensByEverySilence)
{
    const std::string source = Open("long-mono-32.mp3", "talk.mp3");
    const unsigned int duration = Duration();
    const double frameMs = DecodedMsPerFrame(source);
    ASSERT_GT(frameMs, 0.0);
    m_pApp->setSilenceMode(true);
    // The zero-length interval at 15000 removes nothing, so 2000 + 5000 = 7000 ms go, leaving the
    // source before 10000, from 12000 to 20000 and from 25000 on.
    View()->setSilenceIntervals({{10000, 2000}, {20000, 5000}, {15000, 0}});
    m_pApp->recalcFadeEffects();
    Answer(Out("tight.mp3"));
    m_pApp->remove();
    ASSERT_TRUE(m_Messages.Messages().empty());
    ASSERT_NE(Document(), nullptr);
    EXPECT_EQ(Document()->GetInfo()->m_sPath, m_Temp.WFile("out/tight.mp3"));
    // Two joins, so three frames of slack instead of two.
    EXPECT_NEAR(double(Duration()), duration - 7000.0, 3 * MsPerFrame());
    // FrameOf truncates: with 26 ms frames, 12000 / 26 ≈ 461.5 gives frame 461.
    auto frame = [frameMs](int ms) { return FrameOf(ms, frameMs); };
    EXPECT_TRUE(DecodesAsItsSources(
        Out("tight.mp3"),
        {{source, 0, frame(10000)}, {source, frame(12000), frame(20000)}, {source, frame(25000), Frames(source)}}));
    // The result opens in count mode, the silences gone.
    EXPECT_FALSE(View()->isSilenceMode());
    EXPECT_EQ(m_pApp->getSplitMode()->currentData().toInt(), ParvelloAppDelegate::TagSplitByCount);
    EXPECT_TRUE(TempResults().empty());
}

TEST_F(CropRemoveTest, RemoveOntoTheOpenFileInTheTemporaryFolderKeepsIt)
{
    // The target is the open file and lies in the temporary folder: it is
    // replaced, reopened, and not deleted by the close in between.
    const std::string source = Copy("long-mono-32.mp3", "in-temp.mp3", ".");
    ASSERT_TRUE(m_pApp->openFile(QString::fromStdString(source), nullptr));
    const unsigned int duration = Duration();
    m_pApp->setSilenceMode(true);
    // One silence from 3000 to 7000 ms and no selection, so remove takes the silence out and the
    // reply targets the open file.
    View()->setSilenceIntervals({{3000, 4000}});
    Answer(source);
    m_pApp->remove();
    ASSERT_TRUE(m_Messages.Messages().empty());
    ASSERT_NE(Document(), nullptr);
    EXPECT_NEAR(double(Duration()), duration - 4000.0, 2 * MsPerFrame());
    // This close comes after the result was reopened; the file at the path must survive it.
    m_pApp->closeFile();
    EXPECT_TRUE(boost::filesystem::exists(source));
}

TEST_F(CropRemoveTest, NothingToDoShowsNoPanel)
{
    // With nothing open, neither command asks for a panel.
    m_pApp->splitCrop();
    m_pApp->remove();
    const std::string source = Open("long-mono-32.mp3", "talk.mp3");
    m_pApp->remove(); // no selection
    m_pApp->setSilenceMode(true);
    m_pApp->remove(); // no silences
    m_pApp->setSilenceMode(false);
    EXPECT_TRUE(m_Dialogs.requests().empty());
    // A one-second selection makes crop ask for a panel, which is then cancelled.
    SelectRange(1000, 1000);

    // A cancelled panel changes nothing, not even the results folder.
    m_Dialogs.scriptFile(Dialogs::Cancel);
    m_pApp->splitCrop();
    EXPECT_EQ(RequestsOf(ScriptedDialogs::SaveFile), 1);
    // Still empty, because no save has completed in this test.
    EXPECT_TRUE(m_pApp->resultsFolder().empty());
    EXPECT_EQ(Document()->GetInfo()->m_sPath, Utf8ToWString(source));
    EXPECT_TRUE(m_Messages.Messages().empty());
}

TEST_F(CropRemoveTest, AnotherExtensionGetsTheSourcesAdded)
{
    Open("long-mono-32.mp3", "talk.mp3");
    SelectRange(1000, 2000);
    // A .wav reply gets ".mp3" appended, giving part.wav.mp3.
    Answer(Out("part.wav"));
    m_pApp->splitCrop();
    ASSERT_TRUE(m_Messages.Messages().empty());
    EXPECT_EQ(FilesIn(m_Temp.File("out")), std::vector<std::string>{"part.wav.mp3"});
    SelectRange(500, 1000);
    // An upper-case .MP3 is kept as given, with no second extension.
    Answer(Out("Upper.MP3"));
    m_pApp->splitCrop();
    EXPECT_TRUE(boost::filesystem::exists(Out("Upper.MP3")));
}

TEST_F(CropRemoveTest, CropFailuresSayWhatFailedAndWhatIsLeft)
{
    Open("long-mono-32.mp3", "talk.mp3");
    SelectRange(1000, 3000);

    // The result cannot be put in place: the open file stays open, the
    // temporary result goes.
    AudioFile* document = Document();
    // cropToFile skips the panel; the target's folder does not exist, so the result cannot be put
    // there.
    EXPECT_FALSE(m_pApp->cropToFile(m_Temp.WFile("missing/folder/x.mp3")));
    ASSERT_FALSE(m_Messages.Messages().empty());
    EXPECT_EQ(m_Messages.Messages().back(), L"Unable to save result.");
    EXPECT_EQ(Document(), document);
    // The selection survives the failure unchanged.
    EXPECT_EQ(View()->selection(), QPointF(1000, 3000));
    EXPECT_TRUE(TempResults().empty());

    // Written but refused by the open routine: no open file.
    EXPECT_FALSE(m_pApp->cropToFile(m_Temp.WFile("out/x.flac")));
    ASSERT_FALSE(m_Messages.Messages().empty());
    EXPECT_EQ(m_Messages.Messages().back(), L"Unable to open result.");
    EXPECT_EQ(Document(), nullptr);
    EXPECT_TRUE(boost::filesystem::exists(Out("x.flac")));
    EXPECT_TRUE(TempResults().empty());
    // One message per failure, nothing more.
    EXPECT_EQ(m_Messages.Messages().size(), 2u);
}

TEST_F(CropRemoveTest, FailedSavesLeaveTheDocumentAsItIsOnDisk)
{
    FakeControllerFactory fakes;
    const std::string source = OpenFakeSource(fakes);
    ASSERT_EQ(fakes.Made().size(), 1u);
    // The controller made at open now reports every write as failed.
    fakes.Made().back()->SetWriteResult(false);
    const Bytes sourceBytes = ReadFileBytes(source);

    struct Case {
        const char* what;
        bool silences;
        bool crop;
        const wchar_t* message;
    };
    const Case cases[] = {
        {"crop", false, true, L"Unable to save fragment."},
        {"remove the selection", false, false, L"Unable to save file."},
        {"remove the silences", true, false, L"Unable to save file."},
    };
    for (const Case& c : cases) {
        ASSERT_NE(Document(), nullptr) << c.what;
        m_pApp->setSilenceMode(c.silences);
        if (c.silences)
            View()->setSilenceIntervals({{2000, 1000}, {8000, 3000}});
        else
            SelectRange(2000, 5000);
        // Called directly, so no panel is involved.
        const bool done = c.crop ? m_pApp->cropToFile(m_Temp.WFile("out/r.mp3"))
                                 : m_pApp->removeToFile(m_Temp.WFile("out/r.mp3"));
        EXPECT_FALSE(done) << c.what;
        ASSERT_FALSE(m_Messages.Messages().empty()) << c.what;
        EXPECT_EQ(m_Messages.Messages().back(), c.message) << c.what;
        ASSERT_NE(Document(), nullptr) << c.what;
        EXPECT_EQ(Document()->GetInfo()->m_sPath, Utf8ToWString(source)) << c.what;
        EXPECT_EQ(Duration(), 20000u) << c.what;
        // The document still has the single fragment it was opened with.
        EXPECT_EQ(Document()->GetFragmentCount(), 1) << c.what;
        EXPECT_TRUE(FilesIn(m_Temp.File("out")).empty()) << c.what;
        EXPECT_TRUE(TempResults().empty()) << c.what;
        EXPECT_EQ(ReadFileBytes(source), sourceBytes) << c.what;
        // Controllers made during the case that are still alive fail their writes as well, so the
        // next case meets a failing write whichever controller writes; IsAlive skips destroyed
        // ones.
        for (FakeController* made : fakes.Made())
            if (FakeController::IsAlive(made))
                made->SetWriteResult(false);
    }
    // One message per case.
    EXPECT_EQ(m_Messages.Messages().size(), 3u);
    m_pApp->closeFile();
}

} // namespace

namespace {

TEST_F(CropRemoveTest, RemoveFailuresAfterTheSave)
{
    const std::string source = Open("long-mono-32.mp3", "talk.mp3");
    const Bytes sourceBytes = ReadFileBytes(source);
    const unsigned int duration = Duration();

    // The result cannot be put in place: the document stays as it was, the
    // temporary result goes.
    SelectRange(2000, 3000);
    AudioFile* document = Document();
    // The same missing folder as for crop, now with a selection removed.
    EXPECT_FALSE(m_pApp->removeToFile(m_Temp.WFile("missing/folder/x.mp3")));
    ASSERT_FALSE(m_Messages.Messages().empty());
    EXPECT_EQ(m_Messages.Messages().back(), L"Unable to save result.");
    EXPECT_EQ(Document(), document);
    EXPECT_EQ(Document()->GetInfo()->m_sPath, Utf8ToWString(source));
    EXPECT_EQ(Duration(), duration);
    EXPECT_EQ(View()->selection(), QPointF(2000, 3000));
    EXPECT_TRUE(TempResults().empty());
    EXPECT_EQ(ReadFileBytes(source), sourceBytes);

    // Written, but the open routine refuses the result: no open file.
    for (bool silences : {false, true}) {
        // Each pass opens the source again: the first after the failed remove, the second after
        // the refused open left no document.
        ASSERT_TRUE(m_pApp->openFile(QString::fromStdString(source), nullptr));
        m_pApp->setSilenceMode(silences);
        if (silences)
            View()->setSilenceIntervals({{1000, 1000}});
        else
            SelectRange(1000, 1000);
        // Different names per pass, so the second .flac does not meet the first.
        const std::wstring target = m_Temp.WFile(silences ? "out/s.flac" : "out/r.flac");
        EXPECT_FALSE(m_pApp->removeToFile(target));
        ASSERT_FALSE(m_Messages.Messages().empty());
        EXPECT_EQ(m_Messages.Messages().back(), L"Unable to open result.");
        EXPECT_EQ(Document(), nullptr);
        EXPECT_TRUE(boost::filesystem::exists(ToPath(target)));
    }
    // One message for the missing folder and one for each refused open.
    EXPECT_EQ(m_Messages.Messages().size(), 3u);
}

TEST_F(CropRemoveTest, FadesThatCannotBeAppliedAreReported)
{
    // Parts that hold no MP3 frames cannot take fades.
    FakeControllerFactory fakes;
    OpenFakeSource(fakes);
    ASSERT_EQ(fakes.Made().size(), 1u);
    // The controller writes plain text, so the parts it writes hold no MP3 frames.
    fakes.Made().back()->SetWriteText("no frames here");
    SetFades(1, 1);

    AddLine(5000);
    AddLine(10000);
    // Two lines give three parts; splitting stops after the first, whose fade fails.
    PressSplit(m_Temp.File("out"));
    EXPECT_EQ(m_Messages.Messages(), std::vector<std::wstring>{L"Unable to apply fade effects."});
    // The first part is written, without its fade; no part follows it.
    EXPECT_EQ(FilesIn(m_Temp.File("out")), std::vector<std::string>{"fake-01.mp3"});

    View()->clearSplitList();
    SelectRange(1000, 2000);
    EXPECT_FALSE(m_pApp->cropToFile(m_Temp.WFile("out/crop.mp3")));
    ASSERT_FALSE(m_Messages.Messages().empty());
    EXPECT_EQ(m_Messages.Messages().back(), L"Unable to apply fade effects.");
    EXPECT_NE(Document(), nullptr);
    EXPECT_TRUE(TempResults().empty());
    // A crop whose fades fail leaves nothing at the target.
    EXPECT_FALSE(boost::filesystem::exists(Out("crop.mp3")));
    m_pApp->closeFile();
}

} // namespace
