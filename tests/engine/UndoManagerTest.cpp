/*
 * Checks UndoManager on documents from the EngineTest fixture. SaveState pushes snapshots of a
 * document's fragment list, and Undo and Redo swap the document with them and answer a position.
 * Records keep format controllers alive while they name them; dropping a record releases
 * controllers that neither the document nor any kept record names. SourceNames maps controllers to
 * letters so fragment lists compare as short Piece lists.
 */
#include "engine/UndoManager.h"

#include "tests/engine/EngineFixture.h"

#include <gtest/gtest.h>

namespace {

using UndoManagerTest = EngineTest;

// Builds a record with only fragments and a description; SaveState fills in the group number.
UndoRecord Snapshot(std::vector<AudioFragment> fragments, const wchar_t* description = L"Remove")
{
    UndoRecord r;
    r.m_Fragments = std::move(fragments);
    r.m_sDescription = description;
    return r;
}

TEST_F(UndoManagerTest, TwentyOneStatesKeepTwentyAndReleaseOnlyUnnamedSources)
{
    FakeController* inDocument = NewSource(2000);
    FakeController* onlyOldest = NewSource(2000);
    FakeController* alsoLater = NewSource(2000);
    AudioFile* doc = Documents()->OpenOrCreate(L"");
    doc->AppendFragment(inDocument, 0, 2000, false);
    UndoManager* undo = doc->GetUndoManager();

    // Only the oldest record names onlyOldest. alsoLater is also in the second record, and
    // inDocument is also in the document.
    UndoRecord oldest = Snapshot({{onlyOldest, 0, 100}, {alsoLater, 0, 100}, {inDocument, 0, 100}});
    undo->SaveState(oldest);
    // SaveState writes the group number back into the record: 0 for the first record, then 1.
    EXPECT_EQ(oldest.m_nGroup, 0);
    UndoRecord second = Snapshot({{alsoLater, 0, 100}}, L"Paste");
    undo->SaveState(second);
    EXPECT_EQ(second.m_nGroup, 1);
    // Records 2 to 19 bring the count to 20, so nothing is dropped yet.
    for (int i = 2; i < 20; ++i) {
        UndoRecord r = Snapshot({{inDocument, 0, i}});
        undo->SaveState(r);
    }
    EXPECT_TRUE(FakeController::IsAlive(onlyOldest));

    UndoRecord last = Snapshot({{inDocument, 0, 1}}, L"Last");
    // The 21st record pushes out the oldest. That releases onlyOldest, while alsoLater stays alive
    // through the second record and inDocument through the document.
    undo->SaveState(last);
    EXPECT_FALSE(FakeController::IsAlive(onlyOldest));
    EXPECT_TRUE(FakeController::IsAlive(alsoLater));
    EXPECT_TRUE(FakeController::IsAlive(inDocument));
    EXPECT_EQ(undo->GetUndoDescription(), L"Last");

    // The cap of 30 ends the loop even if CanUndo never turns false.
    int steps = 0;
    while (undo->CanUndo() && steps < 30) {
        undo->Undo();
        ++steps;
    }
    // One undo for each of the 20 kept records.
    EXPECT_EQ(steps, 20);
    // The oldest kept record is now the document.
    EXPECT_EQ(doc->GetFragments(), second.m_Fragments);
    GetSplitApp()->CloseFile(doc);
    // Closing the document drops its fragments and its history, so nothing names the last two
    // sources any more.
    EXPECT_FALSE(FakeController::IsAlive(alsoLater));
    EXPECT_FALSE(FakeController::IsAlive(inDocument));
}

TEST_F(UndoManagerTest, UndoAndRedoOfARemoval)
{
    FakeController* a = NewSource(2000);
    const SourceNames src({a});
    AudioFile* doc = Documents()->OpenOrCreate(L"");
    doc->AppendFragment(a, 0, 2000, false);
    UndoManager* undo = doc->GetUndoManager();
    // With no history both directions answer -1.
    EXPECT_EQ(undo->Undo(), -1);
    EXPECT_EQ(undo->Redo(), -1);

    // The true argument makes the removal an undo step named Remove, taking out 1000 ms at 500.
    doc->Remove(500, 1000, true);
    ASSERT_EQ(src.Name(doc->GetFragments()), (std::vector<Piece>{{'A', 0, 500}, {'A', 1500, 500}}));
    EXPECT_TRUE(undo->CanUndo());
    EXPECT_EQ(undo->GetUndoDescription(), L"Remove");

    // Undo answers 1500, where the changed part of the restored document ends: the 1000 ms removed
    // at 500 are back from 500 to 1500.
    EXPECT_EQ(undo->Undo(), 1500);
    EXPECT_EQ(src.Name(doc->GetFragments()), (std::vector<Piece>{{'A', 0, 2000}}));
    EXPECT_EQ(doc->GetInfo()->m_nDuration, 2000u);
    EXPECT_FALSE(undo->CanUndo());
    EXPECT_EQ(undo->GetRedoDescription(), L"Remove");

    // Redo answers 500: the restored, shorter document has an empty changed part at 500.
    EXPECT_EQ(undo->Redo(), 500);
    EXPECT_EQ(src.Name(doc->GetFragments()), (std::vector<Piece>{{'A', 0, 500}, {'A', 1500, 500}}));
    EXPECT_EQ(doc->GetInfo()->m_nDuration, 1000u);
    EXPECT_TRUE(doc->IsModified());
    EXPECT_FALSE(undo->CanRedo());
    // An empty redo stack gives an empty description.
    EXPECT_EQ(undo->GetRedoDescription(), L"");
    GetSplitApp()->CloseFile(doc);
}

TEST_F(UndoManagerTest, AnswersWhereTheChangeEnds)
{
    struct Case {
        std::vector<Piece> now;
        std::vector<Piece> snapshot;
        int end;
    };
    // Each answer is where the snapshot's changed part ends once the stretches both lists share at
    // the start and end are taken off. In the last case, 800 ms of A match at the start and 800 ms
    // of B match at the end. Of the snapshot's 2000 ms, the part from 800 to 1200 changed, so the
    // answer is 1200.
    const Case cases[] = {
        // An insertion at 500 undone: the snapshot's changed part ends at 500.
        {{{'A', 0, 500}, {'B', 0, 1000}, {'A', 500, 1500}}, {{'A', 0, 2000}}, 500},
        {{{'B', 0, 1000}, {'A', 0, 2000}}, {{'A', 0, 2000}}, 0},
        {{{'A', 0, 2000}, {'B', 0, 1000}}, {{'A', 0, 2000}}, 2000},
        {{{'A', 0, 2000}}, {}, 0},
        {{}, {{'A', 0, 2000}}, 2000},
        {{{'A', 0, 800}, {'B', 200, 800}}, {{'A', 0, 1000}, {'B', 0, 1000}}, 1200},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(testing::PrintToString(c.snapshot));
        // Fresh sources for each case; A names the first and B the second.
        const SourceNames src({NewSource(3000), NewSource(3000)});
        AudioFile* doc = Documents()->OpenOrCreate(L"");
        src.Fill(doc, c.now);
        UndoRecord r;
        for (const Piece& p : c.snapshot)
            r.m_Fragments.push_back({src[p.m_cSource], p.m_nStart, p.m_nLength});
        EXPECT_EQ(doc->GetUndoManager()->UndoRecordNow(r), c.end);
        EXPECT_EQ(src.Name(doc->GetFragments()), c.snapshot);
        // Restoring it back is the mirror.
        UndoRecord back;
        for (const Piece& p : c.now)
            back.m_Fragments.push_back({src[p.m_cSource], p.m_nStart, p.m_nLength});
        // Applying the earlier list through RedoRecordNow must bring the document back to c.now.
        doc->GetUndoManager()->RedoRecordNow(back);
        EXPECT_EQ(src.Name(doc->GetFragments()), c.now);
        GetSplitApp()->CloseFile(doc);
        // Releases every registered controller so the next case starts with an empty registry; the
        // loop ends only because each Release lowers the count.
        while (Registry()->GetCount() > 0)
            Registry()->Release(Registry()->GetControllers().front());
    }
}

TEST_F(UndoManagerTest, AGroupIsOneStep)
{
    FakeController* a = NewSource(4000);
    const SourceNames src({a});
    AudioFile* doc = Documents()->OpenOrCreate(L"");
    doc->AppendFragment(a, 0, 4000, false);
    UndoManager* undo = doc->GetUndoManager();

    doc->Remove(0, 1000, true); // its own step
    // Records saved between BeginGroup and EndGroup share one group and undo as one step.
    undo->BeginGroup();
    doc->Remove(0, 1000, true);
    doc->Remove(1000, 500, true);
    undo->EndGroup();
    undo->EndGroup(); // a second end opens no new number
    doc->Remove(0, 100, true);
    // The removals are 0 to 1000, then in the group source 2000 to 3000's first 1000 ms and 3000
    // to 3500, then 2000 to 2100. That leaves 2100 to 3000 and 3500 to 4000.
    ASSERT_EQ(src.Name(doc->GetFragments()), (std::vector<Piece>{{'A', 2100, 900}, {'A', 3500, 500}}));

    // The first undo brings back only the last single removal.
    undo->Undo();
    EXPECT_EQ(src.Name(doc->GetFragments()), (std::vector<Piece>{{'A', 2000, 1000}, {'A', 3500, 500}}));
    // The group's two records go at once, newest first: the result is the
    // state before the first of them, and the answer is the oldest's.
    EXPECT_EQ(undo->Undo(), 1000);
    EXPECT_EQ(src.Name(doc->GetFragments()), (std::vector<Piece>{{'A', 1000, 3000}}));
    EXPECT_TRUE(undo->CanUndo());
    // The first removal was its own step and undoes alone, restoring the whole source.
    undo->Undo();
    EXPECT_EQ(src.Name(doc->GetFragments()), (std::vector<Piece>{{'A', 0, 4000}}));
    EXPECT_FALSE(undo->CanUndo());

    // The first redo replays the lone first removal and the second replays the whole group,
    // leaving the later removal still to redo.
    undo->Redo();
    undo->Redo();
    EXPECT_EQ(src.Name(doc->GetFragments()), (std::vector<Piece>{{'A', 2000, 1000}, {'A', 3500, 500}}));
    EXPECT_TRUE(undo->CanRedo());
    GetSplitApp()->CloseFile(doc);
}

TEST_F(UndoManagerTest, ANewStateEmptiesRedoAndReleasesWhatOnlyRedoNamed)
{
    FakeController* a = NewSource(2000);
    FakeController* pasted = NewSource(1000);
    AudioFile* doc = Documents()->OpenOrCreate(L"");
    doc->AppendFragment(a, 0, 2000, false);
    // True makes the insert an undo step named Paste, placing 1000 ms of pasted at 1000.
    doc->InsertFragment(1000, pasted, 0, 1000, true);
    EXPECT_EQ(doc->GetUndoManager()->GetUndoDescription(), L"Paste");
    // The restored document lacks the pasted part, so its changed part is empty at 1000.
    EXPECT_EQ(doc->GetUndoManager()->Undo(), 1000);
    EXPECT_EQ(doc->GetFragmentCount(), 1);
    EXPECT_TRUE(FakeController::IsAlive(pasted)); // the redo record names it

    // A new state empties the redo stack, and with it the only record naming pasted, so that
    // source is released.
    doc->SaveUndoState(L"Remove");
    EXPECT_FALSE(doc->GetUndoManager()->CanRedo());
    EXPECT_FALSE(FakeController::IsAlive(pasted));
    EXPECT_TRUE(FakeController::IsAlive(a));
    GetSplitApp()->CloseFile(doc);
}

TEST_F(UndoManagerTest, NoOwnerOrOtherKindsRestoreNothing)
{
    // With no owner document there is nothing to restore into, so undo answers -1 while the record
    // stays on the stack.
    UndoManager orphan(nullptr);
    UndoRecord r = Snapshot({});
    orphan.SaveState(r);
    EXPECT_TRUE(orphan.CanUndo());
    EXPECT_EQ(orphan.Undo(), -1);
    EXPECT_EQ(orphan.UndoRecordNow(r), -1);
    orphan.ClearUndo();
    EXPECT_FALSE(orphan.CanUndo());

    FakeController* a = NewSource(2000);
    AudioFile* doc = Documents()->OpenOrCreate(L"");
    doc->AppendFragment(a, 0, 2000, false);
    UndoRecord other = Snapshot({});
    // Kind 1 is not a fragment snapshot. Undoing it answers -1, keeps the document's one fragment,
    // and leaves neither stack holding the record.
    other.m_nKind = 1;
    doc->GetUndoManager()->SaveState(other);
    EXPECT_EQ(doc->GetUndoManager()->Undo(), -1);
    EXPECT_FALSE(doc->GetUndoManager()->CanUndo());
    EXPECT_FALSE(doc->GetUndoManager()->CanRedo());
    EXPECT_EQ(doc->GetFragmentCount(), 1);
    EXPECT_EQ(doc->GetUndoManager()->RedoRecordNow(other), -1);
    GetSplitApp()->CloseFile(doc);
}

} // namespace
