/*
 * Keeps two stacks of fragment-list snapshots for one document and moves the document between
 * them. SaveState empties the redo stack and pushes a record stamped with the current group
 * number; Undo and Redo pop every record of the top group, and Restore puts each popped list into
 * the document while pushing the document's current list onto the opposite stack. Whenever records
 * are discarded, ReleaseRecordSources hands a source back to the registry only if neither the
 * document nor any remaining record still names it.
 */
#include "engine/UndoManager.h"

#include "engine/AudioFile.h"
#include "engine/ControllerRegistry.h"
#include "engine/SplitApp.h"

#include <algorithm>
#include <cstdint>

namespace {

bool NamesSource(const std::vector<UndoRecord>& stack, const IFormatController* source)
{
    for (const UndoRecord& record : stack) {
        for (const AudioFragment& f : record.m_Fragments) {
            if (f.m_pSource == source)
                return true;
        }
    }
    return false;
}

// Where a restore's change ends: the snapshot's length minus the tail that
// the snapshot and the current list share.
int ChangeEnd(const std::vector<AudioFragment>& current, const std::vector<AudioFragment>& snapshot)
{
    // An empty snapshot restores an empty document, so the change ends at 0.
    if (snapshot.empty())
        return 0;
    // Sums in 64 bits so that long lists of int lengths cannot overflow before the subtraction.
    int64_t total = 0;
    for (const AudioFragment& f : snapshot)
        total += f.m_nLength;
    int64_t tail = 0;
    auto c = current.rbegin();
    auto s = snapshot.rbegin();
    // Walks both lists from the back; equal fragments add their whole length to the shared tail,
    // and the first differing pair still adds the shorter length when both come from one source
    // and end at the same point. Example: snapshot A(start 0, len 1000), B(0, 500) totals 1500;
    // current A(200, 800), B(0, 500) shares B (500), then both A parts end at 1000, adding 800, so
    // the change ends at 1500 - 1300 = 200.
    for (; c != current.rend() && s != snapshot.rend(); ++c, ++s) {
        if (*c == *s) {
            tail += s->m_nLength;
            continue;
        }
        const int64_t cEnd = static_cast<int64_t>(c->m_nStart) + c->m_nLength;
        const int64_t sEnd = static_cast<int64_t>(s->m_nStart) + s->m_nLength;
        if (c->m_pSource == s->m_pSource && cEnd == sEnd)
            tail += std::min(c->m_nLength, s->m_nLength);
        break;
    }
    return static_cast<int>(total - tail);
}

} // namespace

UndoManager::~UndoManager()
{
    ClearUndo();
    ClearRedo();
}

void UndoManager::SaveState(UndoRecord& record)
{
    ClearRedo();
    // Drops the oldest records until there is room, so at most kMaxUndo remain after the push;
    // each record is erased before its sources are checked so that it no longer counts as naming
    // them.
    while (m_Undo.size() >= kMaxUndo) {
        const UndoRecord oldest = std::move(m_Undo.front());
        m_Undo.erase(m_Undo.begin());
        ReleaseRecordSources(oldest);
    }
    // Outside a group every record gets its own number; between BeginGroup and EndGroup all
    // records share one, and EndGroup moves the counter on afterwards.
    record.m_nGroup = m_nGroup;
    if (!m_bInGroup)
        ++m_nGroup;
    m_Undo.push_back(record);
}

void UndoManager::ClearUndo()
{
    while (!m_Undo.empty()) {
        const UndoRecord oldest = std::move(m_Undo.front());
        m_Undo.erase(m_Undo.begin());
        ReleaseRecordSources(oldest);
    }
}

void UndoManager::ClearRedo()
{
    while (!m_Redo.empty()) {
        const UndoRecord oldest = std::move(m_Redo.front());
        m_Redo.erase(m_Redo.begin());
        ReleaseRecordSources(oldest);
    }
}

void UndoManager::BeginGroup()
{
    m_bInGroup = true;
}

void UndoManager::EndGroup()
{
    // Advances only when a group was open, so an unmatched EndGroup does not skip a number.
    if (m_bInGroup)
        ++m_nGroup;
    m_bInGroup = false;
}

int UndoManager::Undo()
{
    if (m_Undo.empty() || !m_pOwner)
        return -1;
    const int group = m_Undo.back().m_nGroup;
    int result = -1;
    // Restores records newest first while the top shares the first one's group; the returned
    // position is that of the last one restored, the group's oldest record.
    do {
        const UndoRecord record = std::move(m_Undo.back());
        m_Undo.pop_back();
        result = UndoRecordNow(record);
    } while (!m_Undo.empty() && m_Undo.back().m_nGroup == group);
    return result;
}

int UndoManager::Redo()
{
    if (m_Redo.empty() || !m_pOwner)
        return -1;
    const int group = m_Redo.back().m_nGroup;
    int result = -1;
    do {
        const UndoRecord record = std::move(m_Redo.back());
        m_Redo.pop_back();
        result = RedoRecordNow(record);
    } while (!m_Redo.empty() && m_Redo.back().m_nGroup == group);
    return result;
}

std::wstring UndoManager::GetUndoDescription() const
{
    return m_Undo.empty() ? std::wstring() : m_Undo.back().m_sDescription;
}

std::wstring UndoManager::GetRedoDescription() const
{
    return m_Redo.empty() ? std::wstring() : m_Redo.back().m_sDescription;
}

int UndoManager::UndoRecordNow(const UndoRecord& record)
{
    return Restore(record, m_Redo);
}

int UndoManager::RedoRecordNow(const UndoRecord& record)
{
    return Restore(record, m_Undo);
}

int UndoManager::Restore(const UndoRecord& record, std::vector<UndoRecord>& other)
{
    // A record of any kind other than 0 is not a snapshot and is not restored; the caller has
    // already popped it.
    if (record.m_nKind != 0 || !m_pOwner)
        return -1;
    // The current list goes straight onto the other stack: no cap, no clearing.
    UndoRecord now;
    now.m_Fragments = m_pOwner->GetFragments();
    now.m_sDescription = record.m_sDescription;
    now.m_nGroup = record.m_nGroup;
    // Computed while the current list is still at hand, comparing what the document holds now with
    // what it is about to hold.
    const int end = ChangeEnd(now.m_Fragments, record.m_Fragments);
    other.push_back(std::move(now));
    m_pOwner->Clear(false);
    for (const AudioFragment& f : record.m_Fragments)
        m_pOwner->AppendFragment(f.m_pSource, f.m_nStart, f.m_nLength, false);
    return end;
}

void UndoManager::ReleaseRecordSources(const UndoRecord& record)
{
    if (record.m_nKind != 0)
        return;
    // Without an owner no source counts as being in the document.
    const std::vector<IFormatController*> inDocument = m_pOwner ? m_pOwner->GetSources()
                                                                : std::vector<IFormatController*>();
    std::vector<IFormatController*> unused;
    for (const AudioFragment& f : record.m_Fragments) {
        IFormatController* source = f.m_pSource;
        // Null sources and ones already picked are skipped, so a source named by several fragments
        // is released only once.
        if (!source || std::find(unused.begin(), unused.end(), source) != unused.end())
            continue;
        if (std::find(inDocument.begin(), inDocument.end(), source) != inDocument.end())
            continue;
        // The callers in this file take the record off its stack first, so only the other records
        // can keep a source alive here.
        if (NamesSource(m_Undo, source) || NamesSource(m_Redo, source))
            continue;
        unused.push_back(source);
    }
    for (IFormatController* source : unused)
        GetSplitApp()->GetRegistry()->Release(source);
}

bool UndoManager::References(const IFormatController* source) const
{
    return source && (NamesSource(m_Undo, source) || NamesSource(m_Redo, source));
}
