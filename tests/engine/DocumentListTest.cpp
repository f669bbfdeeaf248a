/*
 * Tests DocumentList, the engine's list of open AudioFile documents. An empty path makes an
 * untitled document whose number can be reused once it is freed, while ids only grow. Lookups
 * compare paths exactly and names without regard to case, and Create makes a new document even for
 * a path that is already open. Closing a document removes it from the list and releases every
 * source that its fragments and undo history referred to, but a source that another document still
 * uses stays alive.
 */
#include "engine/DocumentList.h"

#include "engine/GraphController.h"
#include "engine/UndoManager.h"
#include "tests/engine/EngineFixture.h"

#include <gtest/gtest.h>

namespace {

using DocumentListTest = EngineTest;

TEST_F(DocumentListTest, NamesReuseFreedNumbersIdsNeverRepeat)
{
    DocumentList* list = Documents();
    // An empty path always makes a new untitled document with no type, no duration, no changes and
    // its own graph controller.
    AudioFile* first = list->OpenOrCreate(L"");
    AudioFile* second = list->OpenOrCreate(L"");
    EXPECT_EQ(first->GetInfo()->m_sName, L"Untitled 1");
    EXPECT_EQ(second->GetInfo()->m_sName, L"Untitled 2");
    EXPECT_EQ(second->GetId(), first->GetId() + 1);
    EXPECT_EQ(first->GetInfo()->m_nType, FT_UNKNOWN);
    EXPECT_EQ(first->GetInfo()->m_nDuration, 0u);
    EXPECT_FALSE(first->IsModified());
    ASSERT_NE(first->GetGraphController(), nullptr);
    EXPECT_EQ(first->GetGraphController()->GetAudioFile(), first);

    const int firstId = first->GetId();
    list->Close(first);
    // The number 1 was freed by closing the first document, so the third document reuses "Untitled
    // 1".
    AudioFile* third = list->OpenOrCreate(L"");
    EXPECT_EQ(third->GetInfo()->m_sName, L"Untitled 1");
    // Ids keep counting: the first two documents took id and id + 1, so the third gets id + 2 even
    // though id is free.
    EXPECT_EQ(third->GetId(), firstId + 2);

    // Closing shifts later documents down, so second is now at index 0, and an index past the end
    // yields nullptr.
    EXPECT_EQ(list->GetCount(), 2);
    EXPECT_EQ(list->GetAt(0), second);
    EXPECT_EQ(list->GetAt(1), third);
    EXPECT_EQ(list->GetAt(2), nullptr);
    EXPECT_EQ(list->IndexOf(third), 1);
    EXPECT_EQ(list->IndexOf(nullptr), -1);
    EXPECT_EQ(list->GetById(third->GetId()), third);
    EXPECT_EQ(list->GetById(firstId), nullptr);
    list->Close(second);
    list->Close(third);
}

TEST_F(DocumentListTest, PathsCompareExactlyNamesIgnoringCase)
{
    DocumentList* list = Documents();
    AudioFile* song = list->OpenOrCreate(L"/music/Song.mp3");
    EXPECT_EQ(list->OpenOrCreate(L"/music/Song.mp3"), song);
    EXPECT_EQ(list->Find(L"/music/Song.mp3"), song);
    // Linux file names are case-sensitive: another spelling is another file.
    EXPECT_EQ(list->Find(L"/music/song.mp3"), nullptr);
    AudioFile* lower = list->OpenOrCreate(L"/music/song.mp3");
    EXPECT_NE(lower, song);
    EXPECT_EQ(list->GetCount(), 2);

    // The document opened by path still got an untitled name, and FindByName matches it in any
    // case; a bare prefix such as "Untitled" matches nothing.
    EXPECT_EQ(list->FindByName(L"UNTITLED 1"), song);
    EXPECT_EQ(list->FindByName(L"untitled 2"), lower);
    EXPECT_EQ(list->FindByName(L"Untitled"), nullptr);
    EXPECT_EQ(list->FindByName(L""), nullptr);
    song->SetName(L"");
    // Before the name was cleared an empty query found nothing; now it finds the document whose
    // name is empty.
    EXPECT_EQ(list->FindByName(L""), song);

    song->SetAltPath(L"/music/Other.mp3");
    // The alternative path finds the document too, with the same case-sensitive comparison.
    EXPECT_EQ(list->Find(L"/music/Other.mp3"), song);
    EXPECT_EQ(list->Find(L"/music/other.mp3"), nullptr);
    list->Close(song);
    list->Close(lower);
}

TEST_F(DocumentListTest, EmptyPathNeverFound)
{
    DocumentList* list = Documents();
    AudioFile* empty = list->OpenOrCreate(L"");
    EXPECT_EQ(empty->GetInfo()->m_sPath, L"");
    EXPECT_EQ(list->Find(L""), nullptr);
    AudioFile* another = list->OpenOrCreate(L"");
    EXPECT_NE(another, empty);
    // A document for an open path is still a new one when asked for.
    AudioFile* named = list->OpenOrCreate(L"/x.mp3");
    // Create skips the lookup by path, and Find keeps returning the document opened first for that
    // path.
    AudioFile* fresh = list->Create(L"/x.mp3");
    EXPECT_NE(fresh, named);
    EXPECT_EQ(list->Find(L"/x.mp3"), named);
    for (AudioFile* d : {empty, another, named, fresh})
        list->Close(d);
}

TEST_F(DocumentListTest, CloseReleasesSourcesAndHistory)
{
    DocumentList* list = Documents();
    FakeController* a = NewSource(2000);
    FakeController* b = NewSource(1000);
    AudioFile* doc = list->OpenOrCreate(L"");
    doc->AppendFragment(a, 0, 2000, false);
    doc->InsertFragment(500, b, 0, 1000, true);
    // a covers 0..2000 and b is inserted at 500; removing 500..1500 takes out b's whole fragment,
    // so only the undo record still refers to b.
    doc->Remove(500, 1000, true); // b is named only by the history now
    ASSERT_TRUE(FakeController::IsAlive(b));

    // Closing nullptr leaves the list unchanged.
    list->Close(nullptr);
    EXPECT_EQ(list->GetCount(), 1);
    // Closing the document drops its fragments and its undo history together, so both fake sources
    // are destroyed.
    list->Close(doc);
    EXPECT_EQ(list->GetCount(), 0);
    EXPECT_FALSE(FakeController::IsAlive(a));
    EXPECT_FALSE(FakeController::IsAlive(b));
}

TEST_F(DocumentListTest, SharedSourceOutlivesTheFirstClose)
{
    DocumentList* list = Documents();
    FakeController* a = NewSource(2000);
    AudioFile* one = list->OpenOrCreate(L"");
    AudioFile* two = list->OpenOrCreate(L"");
    one->AppendFragment(a, 0, 2000, false);
    // Both documents use source a, so closing the first must leave a alive and registered for the
    // second.
    two->AppendFragment(a, 500, 1000, false);
    EXPECT_TRUE(list->Uses(a));

    list->Close(one);
    ASSERT_TRUE(FakeController::IsAlive(a));
    EXPECT_TRUE(Registry()->Contains(a));
    std::vector<GraphSample> peaks;
    // two's fragment starts at 500 in a, so a waveform request for document time 0 reaches a at
    // 500.
    EXPECT_TRUE(two->GetWaveform(0, 1000, &peaks, 4, 250.0));
    ASSERT_FALSE(a->WaveformCalls().empty());
    EXPECT_EQ(a->WaveformCalls().back().m_nStart, 500);

    list->Close(two);
    EXPECT_FALSE(FakeController::IsAlive(a));
}

} // namespace
