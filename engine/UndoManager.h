#pragma once

#include "engine/AudioFragment.h"

#include <string>
#include <vector>

class AudioFile;
class IFormatController;

struct UndoRecord {
    int m_nKind = 0; // 0: a snapshot of the fragment list
    std::vector<AudioFragment> m_Fragments;
    std::wstring m_sDescription;
    int m_nGroup = -1;
};

// A document's history of fragment-list snapshots. Decides when a source that
// left the document may be released: when no record names it any more.
class UndoManager {
public:
    static constexpr size_t kMaxUndo = 20;

    explicit UndoManager(AudioFile* owner) : m_pOwner(owner) {}
    ~UndoManager();
    UndoManager(const UndoManager&) = delete;
    UndoManager& operator=(const UndoManager&) = delete;

    void SaveState(UndoRecord& record);
    void ClearUndo();
    void ClearRedo();
    void BeginGroup();
    void EndGroup();
    // The document position (ms) where the restored change ends, or -1.
    int Undo();
    int Redo();
    bool CanUndo() const { return !m_Undo.empty(); }
    bool CanRedo() const { return !m_Redo.empty(); }
    std::wstring GetUndoDescription() const;
    std::wstring GetRedoDescription() const;
    int UndoRecordNow(const UndoRecord& record);
    int RedoRecordNow(const UndoRecord& record);
    void ReleaseRecordSources(const UndoRecord& record);

    // True when any record of either stack names the source.
    bool References(const IFormatController* source) const;

private:
    // Puts the record's list in the document and the current one on `other`.
    int Restore(const UndoRecord& record, std::vector<UndoRecord>& other);

    AudioFile* m_pOwner = nullptr;
    std::vector<UndoRecord> m_Undo;
    std::vector<UndoRecord> m_Redo;
    int m_nGroup = 0;
    bool m_bInGroup = false;
};
