/*
 * Builds the PlaybackSource a player is handed from an open format controller, taking the player
 * kind and the format-specific facts from the format's row. The document variants first find the
 * controller for the document's own path.
 */
#include "engine/PlaybackSource.h"

#include "engine/AudioFile.h"
#include "engine/ControllerRegistry.h"
#include "engine/SplitApp.h"
#include "engine/formats/FormatTable.h"
#include "engine/formats/IFormatController.h"

namespace {

// Prefers a fragment source opened on the document's path; when none matches, the registry is
// asked, and null means the file is not open.
IFormatController* SourceOf(AudioFile& document)
{
    const std::wstring& path = document.GetInfo()->m_sPath;
    for (IFormatController* source : document.GetSources()) {
        const FileInfoStruct* info = source->GetFileInfo();
        if (info && info->m_sPath == path)
            return source;
    }
    return GetSplitApp()->GetRegistry()->Find(path);
}

} // namespace

PlaybackSource PlaybackSource::Of(IFormatController& open)
{
    PlaybackSource source;
    const FileInfoStruct* info = open.GetFileInfo();
    const FormatRow* row = info ? FindFormat(info->m_nType) : nullptr;
    // Each early return leaves the default kind none, so an unplayed format or a changed source
    // yields nothing to play.
    if (!row || row->m_nPlayerKind == PlayerKind::kNone || !open.IsUnchanged())
        return source;
    source.m_nDescriptor = open.GetSourceDescriptor();
    // Returning before the kind is set keeps the result unplayable.
    if (source.m_nDescriptor < 0)
        return source;
    source.m_nKind = row->m_nPlayerKind;
    // The row's hook, when present, fills the format-specific fields.
    if (row->m_pPlayerFacts)
        row->m_pPlayerFacts(open, &source);
    return source;
}

PlaybackSource PlaybackSource::OfDocument(AudioFile& document)
{
    IFormatController* source = SourceOf(document);
    return source ? Of(*source) : PlaybackSource();
}

bool PlaybackSource::IsPlayable(AudioFile& document)
{
    IFormatController* source = SourceOf(document);
    return source && source->IsUnchanged();
}
