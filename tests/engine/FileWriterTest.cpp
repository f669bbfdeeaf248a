/*
 * Exercises the file writer's save paths against real files in a temporary folder: saving a
 * document over its own file and reopening it, refusing to write over a source, and cleaning up
 * after failed writes. It also covers a full file system and placing a temporary output at its
 * target. Documents come from copied sample files, or from fake controllers whose written bytes
 * and write result each test sets. Each test then checks the writer's last message, the bytes left
 * on disk and the folder listing, so a leftover temporary file or a changed target makes it fail.
 */
#include "engine/FileWriter.h"

#include "engine/FileCopy.h"
#include "engine/SplitFragment.h"
#include "engine/UndoManager.h"
#include "engine/adapters/Id3TagMapper.h"
#include "tests/engine/WriterFixture.h"
#include "tests/support/FakeController.h"
#include "tests/support/FileSizeLimit.h"
#include "tests/support/FormatSamples.h"

#include <boost/filesystem.hpp>

#include <unistd.h>

#include <map>
#include <vector>

namespace fs = boost::filesystem;

namespace {

using FileWriterTest = WriterTest;

// Gives the application's writer; tests read its last message and path right after each save they
// make through it.
FileWriter* Writer()
{
    return GetSplitApp()->GetWriter();
}

// Expected messages are compared word for word with the writer's, so their wording must match
// exactly.
const std::wstring kCreateFailed =
    L"Unable to create file. Perhaps not enough free space or you do not have sufficient permissions.";
const std::wstring kSaveFailed =
    L"Error occurred during file saving. Perhaps not enough free space or you do not have sufficient permissions.";
const std::wstring kWriteFailed =
    L"Error writing data to the file. Perhaps not enough free space or you do not have sufficient permissions.";

} // namespace

TEST_F(FileWriterTest, SavingADocumentOverItselfReopensIt)
{
    AudioFile* doc = OpenCopy("cbr-128-stereo.mp3", "doc.mp3");
    ASSERT_NE(doc, nullptr);
    // The file is given mode 0644 below, so the last check can show that the rewritten file keeps
    // that mode.
    const std::string path = m_Temp.File("doc.mp3");
    ::chmod(path.c_str(), 0644);
    Mp3Controller* source = SourceOf(doc);
    // The original bytes are read before the edit; the frames that are kept are sliced out of them
    // to compare with the saved file.
    const Bytes original = ReadFileBytes(path);
    const int n = source->GetScanner()->GetFrameCount();
    const double msf = source->GetFileInfo()->m_dFrameDuration;
    // Keep the first second only; the removal is undoable.
    doc->Remove(1000, static_cast<int>(doc->GetInfo()->m_nDuration) - 1000, true);
    doc->SetModified(true);
    ASSERT_TRUE(doc->GetUndoManager()->CanUndo());
    // This is the index of the first frame past one second, found by truncation; for example,
    // frames of 26 ms give 1000 / 26 = 38, so frames 0 to 37 are kept.
    const int end = static_cast<int>(1000 / msf);
    ASSERT_LT(end, n);
    // The bytes from frame 0 up to frame end are exactly the audio that must follow the leading
    // tag in the saved file.
    const Bytes audio(original.begin() + source->GetScanner()->GetFrameOffset(0),
                      original.begin() + source->GetScanner()->GetFrameOffset(end));
    doc->GetInfo()->m_sTitle = L"Saved";

    ASSERT_TRUE(GetSplitApp()->SaveFile(doc, nullptr));
    EXPECT_TRUE(Writer()->GetLastMessage().empty());
    const Bytes file = ReadFileBytes(path);
    const size_t tag = TagSize(file);
    // The saved file must be the leading tag, then the kept frames, then a 128-byte trailer; any
    // missing or extra byte breaks this size.
    ASSERT_EQ(file.size(), tag + audio.size() + 128);
    EXPECT_TRUE(std::equal(audio.begin(), audio.end(), file.begin() + static_cast<long>(tag)));

    // After the save the document holds one fragment on the rewritten file, with no undo or redo
    // history and no modified mark.
    ASSERT_EQ(doc->GetFragmentCount(), 1);
    Mp3Controller* reopened = SourceOf(doc);
    ASSERT_NE(reopened, nullptr);
    EXPECT_EQ(reopened->GetScanner()->GetFrameCount(), end);
    EXPECT_EQ(doc->GetFragments()[0].m_nLength, static_cast<int>(reopened->GetFileInfo()->m_nDuration));
    EXPECT_EQ(reopened->GetFileInfo()->m_sTitle, L"Saved");
    EXPECT_FALSE(doc->GetUndoManager()->CanUndo());
    EXPECT_FALSE(doc->GetUndoManager()->CanRedo());
    EXPECT_FALSE(doc->IsModified());
    // The registry counts a single controller, the reopened source.
    EXPECT_EQ(Registry()->GetCount(), 1);
    // Nothing of the temporary output is left, and the file kept its mode.
    EXPECT_EQ(FilesIn(m_Temp.Path()), std::vector<std::string>{"doc.mp3"});
    EXPECT_EQ(fs::status(path).permissions(), fs::perms(0644));
    GetSplitApp()->CloseFile(doc);
}

// A file put at the document's path while it is saved over itself is not
// written over: the save fails, the newcomer and the file opened stay, and
// the document keeps the file it had.
TEST_F(FileWriterTest, SavingOverItselfLeavesAFilePutAtItsPath)
{
    AudioFile* doc = OpenCopy("cbr-128-stereo.mp3", "doc.mp3");
    ASSERT_NE(doc, nullptr);
    const std::string path = m_Temp.File("doc.mp3");
    const std::string kept = m_Temp.File("kept.mp3");
    const std::string incoming = m_Temp.File("incoming.mp3");
    // A hard link keeps the opened file's bytes reachable as kept.mp3 after the hook renames
    // another file onto doc.mp3.
    ASSERT_EQ(::link(path.c_str(), kept.c_str()), 0);
    const Bytes original = ReadFileBytes(path);
    const Bytes newcomer = ReadFileBytes(FixturePath("crc-cbr.mp3"));
    doc->Remove(1000, static_cast<int>(doc->GetInfo()->m_nDuration) - 1000, true);
    int calls = 0;
    // The hook runs during the save, which the count of calls shows is once, and replaces the file
    // at the path by an atomic rename.
    SetBeforeExchangeHook([&](const std::wstring&) {
        ++calls;
        ASSERT_TRUE(WriteFileBytes(incoming, newcomer));
        ASSERT_EQ(::rename(incoming.c_str(), path.c_str()), 0);
    });
    EXPECT_FALSE(GetSplitApp()->SaveFile(doc, nullptr));
    // The hook is cleared so that later saves run without it.
    SetBeforeExchangeHook(nullptr);
    EXPECT_EQ(calls, 1);
    EXPECT_EQ(ReadFileBytes(path), newcomer);
    EXPECT_EQ(ReadFileBytes(kept), original);
    EXPECT_EQ(FilesIn(m_Temp.Path()), (std::vector<std::string>{"doc.mp3", "kept.mp3"}));
    ASSERT_NE(SourceOf(doc), nullptr);
    // The document keeps its open source, which reports its state as Moved.
    EXPECT_EQ(SourceOf(doc)->GetSourceState(), SourceIdentity::State::Moved);
    GetSplitApp()->CloseFile(doc);
}

TEST_F(FileWriterTest, ADirectSaveNeverWritesOverItsOwnSource)
{
    AudioFile* doc = OpenCopy("vbr-stereo.mp3", "doc.mp3");
    ASSERT_NE(doc, nullptr);
    const Bytes original = ReadFileBytes(m_Temp.File("doc.mp3"));
    // The second argument is false, so this is a direct save with no temporary file; it fails with
    // the create-failure message and leaves the source's bytes untouched.
    EXPECT_FALSE(Writer()->SaveDocument(doc, false, true, false, false, nullptr));
    EXPECT_EQ(Writer()->GetLastMessage(), kCreateFailed);
    EXPECT_EQ(ReadFileBytes(m_Temp.File("doc.mp3")), original);

    // A range save to the document's own path, or to any open file, is refused.
    SaveParams range;
    // With m_sPath left empty, the range save is refused as well.
    range.m_nStart = 0;
    range.m_nLength = 1000;
    EXPECT_FALSE(Writer()->Save(doc, range, nullptr));
    range.m_sPath = m_Temp.WFile("doc.mp3");
    EXPECT_FALSE(Writer()->Save(doc, range, nullptr));
    EXPECT_EQ(ReadFileBytes(m_Temp.File("doc.mp3")), original);

    // A range save to a new path writes just the range.
    range.m_sPath = m_Temp.WFile("range.mp3");
    // A range save opens no document, so the count of open documents stays at one.
    EXPECT_TRUE(Writer()->Save(doc, range, nullptr));
    EXPECT_EQ(Documents()->GetCount(), 1);
    Mp3Controller part;
    ASSERT_TRUE(part.Open(range.m_sPath, false, nullptr));
    EXPECT_TRUE(part.GetFileInfo()->m_bVBR);
    // The part holds as many frames as whole frame durations fit into 1000 ms, with the same
    // truncation as the first test.
    EXPECT_EQ(part.GetScanner()->GetFrameCount(),
              static_cast<int>(1000 / SourceOf(doc)->GetFileInfo()->m_dFrameDuration));
    GetSplitApp()->CloseFile(doc);
}

TEST_F(FileWriterTest, FailuresRemoveTheOutput)
{
    // The casts below take each controller the registry creates as a FakeController, and the
    // factory is kept alive for the whole test.
    FakeControllerFactory factory;
    const std::wstring target = m_Temp.WFile("out.mp3");
    // How each format's save fails: the streamed ones when the range copy
    // fails, straight to a file or through a temporary one, with the
    // writer's message; MPEG-4 output is not written by this writer yet.
    struct Case {
        bool m_bWriteResult;
        bool m_bUseTemp;
        std::wstring m_sMessage;
    };
    // Both streamed formats get the same two cases, where the fake's write fails; whether the save
    // goes straight to the target or through a temporary file, the save-failed message is
    // expected.
    const std::vector<Case> streamed = {{false, false, kSaveFailed}, {false, true, kSaveFailed}};
    // A format from FormatRows with no entry here is reported as a failure, so a new format needs
    // its cases added to this map.
    const std::map<int, std::vector<Case>> cases = {
        {FT_MP3, streamed},
        {FT_WAV, streamed},
        {FT_AAC, {{true, false, L""}}},
    };
    for (const FormatRow& row : FormatRows()) {
        SCOPED_TRACE(FormatName(row));
        const auto it = cases.find(row.m_nType);
        if (it == cases.end()) {
            ADD_FAILURE() << "no failing save for this format";
            continue;
        }
        for (const Case& c : it->second) {
            SCOPED_TRACE(c.m_bUseTemp ? "through a temporary file" : "straight to the target");
            // Each case starts with nothing at the target, so the first save shows that a failed
            // write leaves no file at all, not even an empty out.mp3.
            fs::remove(ToPath(target));
            AudioFile* doc = Documents()->OpenOrCreate(target);
            ASSERT_NE(doc, nullptr);
            // The controller is asked for as MP3 and then switched to the row's type, so the same
            // fake is saved as each format.
            auto* source = static_cast<FakeController*>(Registry()->Create(FT_MP3));
            ASSERT_NE(source, nullptr);
            source->SetType(row.m_nType);
            source->SetDuration(1000);
            source->SetWriteText("audio bytes");
            source->SetWriteResult(c.m_bWriteResult);
            // source.bin is never created, so the empty-folder checks also show that no file
            // appears at the source's path.
            source->SetPath(m_Temp.WFile("source.bin"));
            doc->AppendFragment(source, 0, 1000, false);
            EXPECT_FALSE(Writer()->SaveDocument(doc, c.m_bUseTemp, true, false, false, nullptr));
            EXPECT_EQ(Writer()->GetLastMessage(), c.m_sMessage);
            EXPECT_TRUE(FilesIn(m_Temp.Path()).empty());

            // A file at the target stays as it was.
            const Bytes old(4000, 0x33);
            ASSERT_TRUE(WriteFileBytes(m_Temp.File("out.mp3"), old));
            EXPECT_FALSE(Writer()->SaveDocument(doc, c.m_bUseTemp, true, false, false, nullptr));
            EXPECT_EQ(Writer()->GetLastMessage(), c.m_sMessage);
            EXPECT_EQ(ReadFileBytes(m_Temp.File("out.mp3")), old);
            EXPECT_EQ(FilesIn(m_Temp.Path()), std::vector<std::string>{"out.mp3"});
            Documents()->Close(doc);
        }
    }
}

TEST_F(FileWriterTest, AFullFileSystemFailsAtTheFlushAndKeepsTheTarget)
{
    FakeControllerFactory factory;
    const std::string path = m_Temp.File("full.mp3");
    const Bytes old(5000, 0x44);
    ASSERT_TRUE(WriteFileBytes(path, old));
    AudioFile* doc = Documents()->OpenOrCreate(Utf8ToWString(path));
    auto* source = static_cast<FakeController*>(Registry()->Create(FT_MP3));
    source->SetDuration(1000);
    // The text is short, so no write reaches the disk before the final flush; the save must still
    // notice the failure there.
    source->SetWriteText("small enough to stay in the stream's buffer");
    doc->AppendFragment(source, 0, 1000, false);
    for (const bool useTemp : {false, true}) {
        SCOPED_TRACE(useTemp ? "through a temporary file" : "straight to the target");
        {
            // The limit exists only inside this block, so the checks that follow read files
            // without it; Works() confirms that it took effect.
            FileSizeLimit limit(1);
            ASSERT_TRUE(limit.Works());
            EXPECT_FALSE(Writer()->SaveDocument(doc, useTemp, true, false, false, nullptr));
        }
        EXPECT_EQ(Writer()->GetLastMessage(), kSaveFailed);
        // With or without a temporary file, the 5000-byte original stays, nothing else is left in
        // the folder and the writer's path is empty again.
        EXPECT_EQ(ReadFileBytes(path), old);
        EXPECT_EQ(FilesIn(m_Temp.Path()), std::vector<std::string>{"full.mp3"});
        EXPECT_TRUE(Writer()->GetPath().empty());
    }

    // A device behind a link is no file to replace: the link and the device stay.
    const std::string link = m_Temp.File("device.mp3");
    // /dev/full is a device whose writes fail for lack of space; here the save expects the
    // create-failure message, not the save-failure message the size limit gave above.
    fs::create_symlink("/dev/full", link);
    AudioFile* linked = Documents()->OpenOrCreate(Utf8ToWString(link));
    // The same fake source now backs fragments in two documents.
    linked->AppendFragment(source, 0, 1000, false);
    EXPECT_FALSE(Writer()->SaveDocument(linked, false, true, false, false, nullptr));
    EXPECT_EQ(Writer()->GetLastMessage(), kCreateFailed);
    EXPECT_TRUE(fs::is_symlink(fs::symlink_status(link)));
    EXPECT_TRUE(fs::exists("/dev/full"));
    Documents()->Close(doc);
    Documents()->Close(linked);
}

TEST_F(FileWriterTest, ATemporaryOutputThatCannotBeCopiedBackIsRemoved)
{
    FakeControllerFactory factory;
    // No folder on this path exists, so with a temporary file (second argument true) the output
    // cannot be placed at the target.
    const std::wstring target = m_Temp.WFile("no/such/folder/doc.mp3");
    AudioFile* doc = Documents()->OpenOrCreate(target);
    auto* source = static_cast<FakeController*>(Registry()->Create(FT_MP3));
    source->SetDuration(1000);
    source->SetWriteText("audio");
    doc->AppendFragment(source, 0, 1000, false);
    EXPECT_FALSE(Writer()->SaveDocument(doc, true, false, false, false, nullptr));
    EXPECT_EQ(Writer()->GetLastMessage(), L"Unable to rewrite file: " + target + L".");
    // Nothing is left in the temporary folder after the failed save, so the temporary output was
    // removed.
    EXPECT_TRUE(FilesIn(m_Temp.Path()).empty());

    // The same save into a folder that exists: written, nothing left over.
    const std::wstring good = m_Temp.WFile("doc.mp3");
    AudioFile* other = Documents()->OpenOrCreate(good);
    other->AppendFragment(source, 0, 1000, false);
    EXPECT_TRUE(Writer()->SaveDocument(other, true, false, false, false, nullptr));
    // The file holds just the fake's five bytes of text.
    EXPECT_EQ(ReadFileBytes(m_Temp.File("doc.mp3")), Bytes({'a', 'u', 'd', 'i', 'o'}));
    EXPECT_EQ(FilesIn(m_Temp.Path()), std::vector<std::string>{"doc.mp3"});
    // The writer's path is empty again after a successful save too.
    EXPECT_TRUE(Writer()->GetPath().empty());
    Documents()->Close(doc);
    Documents()->Close(other);
}
