#pragma once

#include "engine/ControllerRegistry.h"
#include "engine/DocumentList.h"
#include "engine/EffectsProcessor.h"
#include "engine/FileWriter.h"
#include "engine/Settings.h"
#include "engine/SilenceDetector.h"
#include "engine/SilenceGenerator.h"
#include "engine/TempFile.h"

#include <string>
#include <utility>
#include <vector>

class AudioFile;
class IProgress;
struct AudioFragment;
struct SplitFragment;

// The one object of the engine: owns its services and carries the
// operations that combine them. Reached through GetSplitApp().
class SplitApp {
public:
    SplitApp();
    SplitApp(const SplitApp&) = delete;
    SplitApp& operator=(const SplitApp&) = delete;

    virtual bool Init();
    virtual Settings* GetSettings();

    DocumentList* GetDocuments() { return &m_Documents; }
    ControllerRegistry* GetRegistry() { return &m_Registry; }
    FileWriter* GetWriter() { return &m_Writer; }
    EffectsProcessor* GetEffects() { return &m_Effects; }
    SilenceDetector* GetSilenceDetector() { return &m_SilenceDetector; }
    SilenceGenerator* GetSilenceGenerator() { return &m_SilenceGenerator; }
    TempFile* GetClipboard() { return &m_Clipboard; }
    void SetSettings(const Settings& settings);

    // A new document holding the whole source, or the open one for the path;
    // null when the path cannot be opened.
    AudioFile* OpenFile(const std::wstring& path, IProgress* progress);
    void CloseFile(AudioFile* document);
    // Writes one range of a document as a new file; the document is untouched.
    bool SaveFragment(AudioFile* source, const SplitFragment& fragment, const std::wstring& path, IProgress* progress);
    bool SaveFile(AudioFile* document, IProgress* progress);
    // Writes the ranges (start ms, length ms) of a document one after the
    // other as a new file with the document's tags: what a remove keeps. The
    // document is untouched.
    bool SaveKeptRanges(AudioFile* document, const std::vector<std::pair<int, int>>& ranges, const std::wstring& path,
                        IProgress* progress);
    // The open document for the path, or null: is this path open already?
    AudioFile* FindOpenDocument(const std::wstring& path) const;
    // True when a save of [startMs, startMs + lengthMs) of the document
    // would write audio: some fragment of the range holds a frame, as its
    // source's format judges it (the writer's own test).
    bool RangeHoldsAudio(const AudioFile* document, int startMs, int lengthMs) const;

    // Writes [startMs, startMs + lengthMs) of the document, without tags, as
    // the clipboard's new file. True with nothing done for an empty range at
    // or inside the document; false (the clipboard kept) when the range is
    // invalid or holds no whole frame.
    bool Copy(AudioFile* document, int startMs, int lengthMs);
    bool CanPaste() const;
    // Inserts a private copy of the clipboard at the position as one undo
    // step "Paste"; `endMs` gets where the pasted audio ends. Empty on
    // success, else why nothing changed.
    std::wstring Paste(AudioFile* document, int positionMs, int* endMs);
    // Inserts another owner's fragment at the position as one undo step.
    std::wstring InsertFragment(AudioFile* document, int positionMs, const AudioFragment& fragment);
    // Writes the documents' fragments one after another as a new file with
    // the first source's tags. The target must not be an open file; a
    // refused join leaves any file at the target as it was.
    bool Join(const std::vector<AudioFile*>& documents, const std::wstring& path, IProgress* progress);

    // True when the path names the same file as an open document's path or
    // any registered controller's source: such a file is never a save target.
    bool IsOpenFile(const std::wstring& path);

private:
    Settings m_Settings;
    DocumentList m_Documents;
    ControllerRegistry m_Registry;
    FileWriter m_Writer;
    EffectsProcessor m_Effects;
    SilenceDetector m_SilenceDetector;
    SilenceGenerator m_SilenceGenerator;
    TempFile m_Clipboard;
};

SplitApp* GetSplitApp();
