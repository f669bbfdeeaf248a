/*
 * Tests the engine object's file handling. OpenFile turns a path into a document holding one
 * fragment over a registered source controller, an empty path gives a new untitled document, and
 * an open path returns its existing document. Source controllers are shared through the registry
 * and stay alive while a document or undo record still refers to them. IsOpenFile accepts hard
 * links, symbolic links and ./ forms of an open path, but not a name that differs only in case.
 */
#include "engine/SplitApp.h"

#include "engine/UndoManager.h"
#include "tests/engine/EngineFixture.h"

#include <boost/filesystem.hpp>
#include <gtest/gtest.h>

namespace fs = boost::filesystem;

namespace {

using SplitAppTest = EngineTest;

TEST_F(SplitAppTest, OneEngineObject)
{
    SplitApp* app = GetSplitApp();
    // An empty path opens a new document, so this open and close pair needs no file.
    AudioFile* doc = app->OpenFile(L"", nullptr);
    EXPECT_EQ(GetSplitApp(), app);
    app->CloseFile(doc);
    EXPECT_EQ(GetSplitApp(), app);
    // The fixture's Documents and Registry must be the same objects the engine hands out.
    EXPECT_EQ(app->GetDocuments(), Documents());
    EXPECT_EQ(app->GetRegistry(), Registry());
    EXPECT_FALSE(app->GetClipboard()->HasFile());
}

TEST_F(SplitAppTest, AnEmptyPathGivesANewEmptyDocument)
{
    AudioFile* doc = GetSplitApp()->OpenFile(L"", nullptr);
    ASSERT_NE(doc, nullptr);
    // The first untitled document is numbered 1 and has no type, length or fragments.
    EXPECT_EQ(doc->GetInfo()->m_sName, L"Untitled 1");
    EXPECT_EQ(doc->GetInfo()->m_nType, FT_UNKNOWN);
    EXPECT_EQ(doc->GetInfo()->m_nDuration, 0u);
    EXPECT_EQ(doc->GetFragmentCount(), 0);
    AudioFile* another = GetSplitApp()->OpenFile(L"", nullptr);
    EXPECT_NE(another, doc);
    GetSplitApp()->CloseFile(doc);
    GetSplitApp()->CloseFile(another);
    // Closing null is accepted.
    GetSplitApp()->CloseFile(nullptr);
}

TEST_F(SplitAppTest, UnopenablePathsGiveNullAndLeaveNothing)
{
    // A missing file, a file of unknown type and a 3-byte .mp3 file must each fail to open.
    std::vector<std::wstring> paths = {
        m_Temp.WFile("missing.mp3"),
        NewFile("text.dat", FT_UNKNOWN),
    };
    {
        const std::string tiny = m_Temp.File("tiny.mp3");
        ASSERT_TRUE(WriteFileBytes(tiny, {0xFF, 0xFB, 0x90}));
        paths.push_back(Utf8ToWString(tiny));
    }
    for (const std::wstring& path : paths) {
        EXPECT_EQ(GetSplitApp()->OpenFile(path, nullptr), nullptr) << WStringToUtf8(path);
        // A failed open must leave no document and no registered controller behind.
        EXPECT_EQ(Documents()->GetCount(), 0);
        EXPECT_EQ(Registry()->GetCount(), 0);
    }
    // Makes the factory's controllers fail to open, covering a known type whose loading fails.
    m_Factory.SetOpenResult(false);
    EXPECT_EQ(GetSplitApp()->OpenFile(NewFile("broken.mp3"), nullptr), nullptr);
    EXPECT_EQ(Documents()->GetCount(), 0);
    EXPECT_EQ(Registry()->GetCount(), 0);
}

TEST_F(SplitAppTest, OpeningAFileMakesOneWholeFragment)
{
    // The factory's duration, VBR flag and size must reach the document's info unchanged.
    m_Factory.SetDuration(4321);
    m_Factory.SetVBR(true);
    m_Factory.SetSize(9999);
    const std::wstring path = NewFile("My Song.mp3");
    AudioFile* doc = GetSplitApp()->OpenFile(path, nullptr);
    ASSERT_NE(doc, nullptr);
    ASSERT_EQ(m_Factory.Made().size(), 1u);
    FakeController* source = m_Factory.Made()[0];

    const std::vector<AudioFragment> fragments = doc->GetFragments();
    ASSERT_EQ(fragments.size(), 1u);
    EXPECT_EQ(fragments[0], (AudioFragment{source, 0, 4321}));
    const FileInfoStruct* d = doc->GetInfo();
    EXPECT_EQ(d->m_sPath, path);
    EXPECT_EQ(d->m_sName, L"My Song.mp3");
    EXPECT_EQ(d->m_nDuration, 4321u);
    EXPECT_EQ(d->m_nSize, 9999);
    EXPECT_TRUE(d->m_bVBR);
    EXPECT_EQ(d->m_nType, FT_MP3);
    EXPECT_FALSE(doc->IsModified());
    EXPECT_FALSE(doc->GetUndoManager()->CanUndo());

    GetSplitApp()->CloseFile(doc);
    // The document held the only reference, so closing it destroys the source.
    EXPECT_FALSE(FakeController::IsAlive(source));
}

TEST_F(SplitAppTest, OpeningAnOpenPathReturnsItUnchanged)
{
    m_Factory.SetDuration(3000);
    const std::wstring path = NewFile("song.mp3");
    AudioFile* doc = GetSplitApp()->OpenFile(path, nullptr);
    ASSERT_NE(doc, nullptr);
    // The removal leaves 2000 ms, and the cleared flag lets the test see whether reopening touches
    // the document.
    doc->Remove(0, 1000, false);
    doc->SetModified(false);

    // Reopening returns the same document without reloading, so the shortened length and the clean
    // flag stay.
    EXPECT_EQ(GetSplitApp()->OpenFile(path, nullptr), doc);
    EXPECT_EQ(doc->GetFragmentCount(), 1);
    EXPECT_EQ(doc->GetInfo()->m_nDuration, 2000u);
    EXPECT_FALSE(doc->IsModified());
    EXPECT_EQ(Documents()->GetCount(), 1);
    EXPECT_EQ(Registry()->GetCount(), 1);
    GetSplitApp()->CloseFile(doc);
}

TEST_F(SplitAppTest, PathsThatDifferInCaseAreTwoDocuments)
{
    AudioFile* upper = GetSplitApp()->OpenFile(NewFile("Song.mp3"), nullptr);
    AudioFile* lower = GetSplitApp()->OpenFile(NewFile("song.mp3"), nullptr);
    ASSERT_TRUE(upper && lower);
    EXPECT_NE(upper, lower);
    ASSERT_FALSE(upper->GetFragments().empty());
    ASSERT_FALSE(lower->GetFragments().empty());
    // Each path gets its own controller, so the registry holds two.
    EXPECT_NE(upper->GetFragments()[0].m_pSource, lower->GetFragments()[0].m_pSource);
    EXPECT_EQ(Registry()->GetCount(), 2);
    GetSplitApp()->CloseFile(upper);
    GetSplitApp()->CloseFile(lower);
}

TEST_F(SplitAppTest, ClosingOneOfTwoDocumentsKeepsTheSharedSource)
{
    AudioFile* opened = GetSplitApp()->OpenFile(NewFile("shared.mp3"), nullptr);
    ASSERT_NE(opened, nullptr);
    ASSERT_FALSE(opened->GetFragments().empty());
    IFormatController* source = opened->GetFragments()[0].m_pSource;
    AudioFile* other = Documents()->OpenOrCreate(L"");
    // The second document borrows a 2000 ms slice of the opened source, starting at 1000 ms.
    other->AppendFragment(source, 1000, 2000, false);

    GetSplitApp()->CloseFile(opened);
    ASSERT_TRUE(FakeController::IsAlive(source));
    // Reopening the path finds the same controller.
    AudioFile* again = GetSplitApp()->OpenFile(source->GetFileInfo()->m_sPath, nullptr);
    ASSERT_NE(again, nullptr);
    ASSERT_FALSE(again->GetFragments().empty());
    EXPECT_EQ(again->GetFragments()[0].m_pSource, source);
    // Still one controller, because reopening reused the registered source.
    EXPECT_EQ(Registry()->GetCount(), 1);

    GetSplitApp()->CloseFile(again);
    // The other document still refers to the source, so it dies only with the last close.
    EXPECT_TRUE(FakeController::IsAlive(source));
    GetSplitApp()->CloseFile(other);
    EXPECT_FALSE(FakeController::IsAlive(source));
}

TEST_F(SplitAppTest, UndoAfterARemovalWithoutUndoFindsItsSource)
{
    FakeController* a = NewSource(2000);
    FakeController* b = NewSource(1000);
    AudioFile* doc = Documents()->OpenOrCreate(L"");
    doc->AppendFragment(a, 0, 2000, false);
    doc->InsertFragment(2000, b, 0, 1000, true); // the record names only a
    doc->Remove(0, 2000, true);                  // this one names a and b
    doc->Remove(0, 1000, false);                 // b leaves; a record names it
    EXPECT_EQ(doc->GetFragmentCount(), 0);
    ASSERT_TRUE(FakeController::IsAlive(b));
    EXPECT_TRUE(Registry()->Contains(b));

    // Undoing the last recorded removal brings back two fragments, 3000 ms in all, with b found
    // through the registry where the undo record kept it alive.
    EXPECT_EQ(doc->GetUndoManager()->Undo(), 3000);
    ASSERT_EQ(doc->GetFragmentCount(), 2);
    std::vector<GraphSample> peaks;
    // Drawing the whole range calls b's controller once, showing the restored fragment points at a
    // live source.
    EXPECT_TRUE(doc->GetWaveform(0, 3000, &peaks, 30, 100.0));
    EXPECT_EQ(b->WaveformCalls().size(), 1u);

    GetSplitApp()->CloseFile(doc);
    EXPECT_FALSE(FakeController::IsAlive(a));
    // With the document and its undo records gone, both sources are destroyed.
    EXPECT_FALSE(FakeController::IsAlive(b));
}

TEST_F(SplitAppTest, PartialUndoRedoKeepsTheRightLength)
{
    FakeController* a = NewSource(2000);
    FakeController* s = NewSource(1000);
    AudioFile* doc = Documents()->OpenOrCreate(L"");
    doc->AppendFragment(a, 0, 2000, false);
    // Remove takes a start and a length. Removing 1000 ms at 500 leaves a's 0..500 and 1500..2000,
    // and removing 0..500 then leaves one fragment of 500 ms.
    doc->Remove(500, 1000, true);
    doc->Remove(0, 500, true);
    ASSERT_EQ(doc->GetFragmentCount(), 1);
    EXPECT_EQ(doc->GetInfo()->m_nDuration, 500u);
    // Undo and redo each step over one removal: back to 1000 ms, then to 500 again.
    doc->GetUndoManager()->Undo();
    EXPECT_EQ(doc->GetInfo()->m_nDuration, 1000u);
    doc->GetUndoManager()->Redo();
    ASSERT_EQ(doc->GetFragmentCount(), 1);
    EXPECT_EQ(doc->GetInfo()->m_nDuration, 500u);
    // An insertion behind the end goes in.
    doc->InsertFragment(600, s, 0, 1000, false);
    EXPECT_EQ(doc->GetFragmentCount(), 2);
    EXPECT_EQ(doc->GetInfo()->m_nDuration, 1500u);
    GetSplitApp()->CloseFile(doc);
}

TEST_F(SplitAppTest, IsOpenFileKnowsDocumentsAndSources)
{
    const std::wstring opened = NewFile("opened.mp3");
    AudioFile* doc = GetSplitApp()->OpenFile(opened, nullptr);
    ASSERT_NE(doc, nullptr);
    const std::string folder = m_Temp.Path();
    // The hard link and the symbolic link name the same file under other names.
    fs::create_hard_link(folder + "/opened.mp3", folder + "/hardlink.mp3");
    fs::create_symlink(folder + "/opened.mp3", folder + "/symlink.mp3");
    const std::wstring other = NewFile("other.mp3");

    struct Case {
        std::wstring path;
        bool open;
    };
    // Opened.mp3 differs only in case and must not count as the open file.
    const Case cases[] = {
        {opened, true},
        {m_Temp.WFile("./opened.mp3"), true},
        {m_Temp.WFile("hardlink.mp3"), true},
        {m_Temp.WFile("symlink.mp3"), true},
        {m_Temp.WFile("Opened.mp3"), false},
        {other, false},
        {m_Temp.WFile("missing.mp3"), false},
        {L"", false},
    };
    for (const Case& c : cases)
        EXPECT_EQ(GetSplitApp()->IsOpenFile(c.path), c.open) << WStringToUtf8(c.path);

    // A document saved elsewhere: both its path and its source's count.
    const std::wstring target = m_Temp.WFile("not-yet-written.mp3");
    // The document is pointed at a file not yet written, while its fragment still reads from the
    // original source.
    doc->SetPath(target);
    EXPECT_TRUE(GetSplitApp()->IsOpenFile(target));
    EXPECT_TRUE(GetSplitApp()->IsOpenFile(opened));
    GetSplitApp()->CloseFile(doc);
    // After closing, neither the document's path nor its source's path counts as open.
    EXPECT_FALSE(GetSplitApp()->IsOpenFile(opened));
    EXPECT_FALSE(GetSplitApp()->IsOpenFile(target));
}

} // namespace
