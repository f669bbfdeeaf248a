/*
 * Keeps the open documents in one vector of pairs, each AudioFile with the GraphController made
 * for it, in creation order. Lookups scan that vector by path, name, id or index. Create makes
 * both objects of a pair and Close deletes both, so a document and its view live from Create until
 * Close.
 */
#include "engine/DocumentList.h"

#include "engine/AudioFile.h"
#include "engine/GraphController.h"
#include "engine/UndoManager.h"

#include <boost/algorithm/string/predicate.hpp>

#include <locale>

AudioFile* DocumentList::OpenOrCreate(const std::wstring& path)
{
    if (AudioFile* found = Find(path))
        return found;
    return Create(path);
}

AudioFile* DocumentList::Create(const std::wstring& path)
{
    // The search starts at 1 every time, so a freed number is used again.
    std::wstring name;
    // The first free number wins: with "Untitled 1" and "Untitled 3" open, n=1 is taken and n=2 is
    // free, so the new document is named "Untitled 2".
    for (int n = 1;; ++n) {
        name = L"Untitled " + std::to_wstring(n);
        if (!FindByName(name))
            break;
    }
    // Ids come from a counter that only rises, so, unlike names, an id is not given out twice by
    // one list.
    AudioFile* document = new AudioFile(m_nNextId, path, name);
    ++m_nNextId;
    GraphController* view = new GraphController(document);
    document->SetGraphController(view);
    m_Entries.emplace_back(document, view);
    return document;
}

AudioFile* DocumentList::Find(const std::wstring& path) const
{
    if (path.empty())
        return nullptr;
    // Linux file names are case-sensitive: paths compare exactly.
    for (const auto& entry : m_Entries) {
        const FileInfoStruct* info = entry.first->GetInfo();
        // Either the path or a non-empty alternate path may match; the first entry in list order
        // wins.
        if (info->m_sPath == path || (!info->m_sAltPath.empty() && info->m_sAltPath == path))
            return entry.first;
    }
    return nullptr;
}

AudioFile* DocumentList::FindByName(const std::wstring& name) const
{
    for (const auto& entry : m_Entries) {
        // The comparison ignores case under the global locale, so "untitled 2" finds "Untitled 2",
        // which keeps Create's naming loop from making a name differing only in case.
        if (boost::algorithm::iequals(entry.first->GetInfo()->m_sName, name, std::locale()))
            return entry.first;
    }
    return nullptr;
}

void DocumentList::Close(AudioFile* document)
{
    if (!document)
        return;
    // The history is emptied and the document cleared even when it is not in the list; only a
    // listed document is deleted, along with its view.
    if (UndoManager* undo = document->GetUndoManager()) {
        undo->ClearUndo();
        undo->ClearRedo();
    }
    document->Clear(true);
    for (auto it = m_Entries.begin(); it != m_Entries.end(); ++it) {
        if (it->first != document)
            continue;
        GraphController* view = it->second;
        // The view is read out before the erase invalidates the iterator, and the return ends the
        // loop before that iterator is used again.
        m_Entries.erase(it);
        delete view;
        delete document;
        return;
    }
}

AudioFile* DocumentList::GetAt(unsigned int index) const
{
    // An index past the end gives null rather than failing.
    return index < m_Entries.size() ? m_Entries[index].first : nullptr;
}

AudioFile* DocumentList::GetById(int id) const
{
    for (const auto& entry : m_Entries) {
        if (entry.first->GetId() == id)
            return entry.first;
    }
    return nullptr;
}

int DocumentList::IndexOf(const AudioFile* document) const
{
    for (size_t i = 0; i < m_Entries.size(); ++i) {
        if (m_Entries[i].first == document)
            return static_cast<int>(i);
    }
    return -1;
}

bool DocumentList::Uses(const IFormatController* source) const
{
    for (const auto& entry : m_Entries) {
        if (entry.first->Uses(source))
            return true;
    }
    return false;
}
