#pragma once

#include <cstdint>
#include <string>
#include <utility>
#include <vector>

class AudioFile;
class GraphController;
class IFormatController;

// Creates, finds and deletes documents, each with its view state.
class DocumentList {
public:
    DocumentList() = default;
    DocumentList(const DocumentList&) = delete;
    DocumentList& operator=(const DocumentList&) = delete;

    // The open document for the path, else a new one named "Untitled %d".
    AudioFile* OpenOrCreate(const std::wstring& path);
    // Always a new document for the path, named "Untitled %d": the temporary
    // document of a save must never be an open one found by its path.
    AudioFile* Create(const std::wstring& path);
    // Paths compare exactly; an empty path finds nothing.
    AudioFile* Find(const std::wstring& path) const;
    // Names compare ignoring case.
    AudioFile* FindByName(const std::wstring& name) const;
    // Empties the history, releases the sources, deletes the document.
    void Close(AudioFile* document);

    AudioFile* GetAt(unsigned int index) const;
    AudioFile* GetById(int id) const;
    int IndexOf(const AudioFile* document) const;
    int GetCount() const { return static_cast<int>(m_Entries.size()); }

    // True when an open document's fragments or undo history name the source.
    bool Uses(const IFormatController* source) const;

private:
    int32_t m_nNextId = 1;
    std::vector<std::pair<AudioFile*, GraphController*>> m_Entries;
};
