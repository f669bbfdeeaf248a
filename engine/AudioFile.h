#pragma once

#include "engine/AudioFragment.h"
#include "engine/FileInfoStruct.h"
#include "engine/GraphSample.h"
#include "engine/SourceIdentity.h"

#include <string>
#include <utility>
#include <vector>

class GraphController;
class IFormatController;
class UndoManager;
struct SplitFragment;

// One open document: an edit list of fragments over shared sources, with
// the facts and tags of the whole, a modified flag and an undo history.
// Created and deleted only by the document list.
class AudioFile {
public:
    AudioFile(int id, const std::wstring& path, const std::wstring& name);
    ~AudioFile();
    AudioFile(const AudioFile&) = delete;
    AudioFile& operator=(const AudioFile&) = delete;

    void SetGraphController(GraphController* controller) { m_pGraphController = controller; }
    GraphController* GetGraphController() const { return m_pGraphController; }
    int GetId() const { return m_nId; }
    FileInfoStruct* GetInfo() { return &m_Info; }
    std::vector<AudioFragment> GetFragments() const { return m_Fragments; }
    int GetFragmentCount() const { return static_cast<int>(m_Fragments.size()); }
    void SetModified(bool modified) { m_bModified = modified; }
    bool IsModified() const { return m_bModified; }
    UndoManager* GetUndoManager() const { return m_pUndoManager; }
    void SetPath(const std::wstring& path) { m_Info.m_sPath = path; }
    void SetName(const std::wstring& name) { m_Info.m_sName = name; }
    void SetAltPath(const std::wstring& path) { m_Info.m_sAltPath = path; }
    bool TestPartName(const std::wstring& name) const;

    void AppendFragment(IFormatController* source, int start, int length, bool undo);
    void InsertFragment(int positionMs, IFormatController* source, int start, int length, bool undo);
    void InsertFragment(int positionMs, IFormatController* source, std::pair<int, int> range, bool undo);
    void Remove(int startMs, int lengthMs, bool undo);
    void RemoveFragment(int index);
    // Empties the list; releases the sources through the registry when asked,
    // else only detaches them (temporary documents do this).
    void Clear(bool releaseSources);
    void SaveUndoState(const std::wstring& description);

    // Copies of the fragments covering exactly [startMs, startMs + lengthMs).
    std::vector<AudioFragment> GetRange(int startMs, int lengthMs) const;
    // Bytes of its source that a fragment covers.
    static int64_t GetFragmentSize(const AudioFragment& fragment);
    // Distinct non-null sources, in the order of their first fragment.
    std::vector<IFormatController*> GetSources() const;
    // The file, as opened, of the source that `path` names (through links);
    // unrecorded when the path names none of the sources' files. A save
    // onto that path replaces only that file.
    SourceIdentity OpenedFileAt(const std::wstring& path) const;
    // True when a fragment or an undo or redo record names the source.
    bool Uses(const IFormatController* source) const;
    bool GetWaveform(int startMs, int endMs, std::vector<GraphSample>* out, int points, double msPerPoint);
    void UpdateInfo();
    void SetTags(const SplitFragment& fragment);
    void CopyTags(const FileInfoStruct& info);
    bool HasUniformType() const;
    bool GetOutputInfo(FileInfoStruct* out);
    bool GetWavOutputInfo(FileInfoStruct* out) const;

private:
    GraphController* m_pGraphController = nullptr;
    int m_nId = 0;
    FileInfoStruct m_Info;
    std::vector<AudioFragment> m_Fragments;
    bool m_bModified = false;
    UndoManager* m_pUndoManager = nullptr;
};
