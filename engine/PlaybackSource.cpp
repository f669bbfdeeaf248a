#include "engine/PlaybackSource.h"

#include "engine/ControllerRegistry.h"
#include "engine/SplitApp.h"
#include "engine/formats/FormatTable.h"
#include "engine/formats/IFormatController.h"

PlaybackSource PlaybackSource::ForPath(const std::wstring& path)
{
    if (IFormatController* open = GetSplitApp()->GetRegistry()->Find(path))
        return Of(*open);
    PlaybackSource source;
    if (const FormatRow* row = FindFormat(ControllerRegistry::DetectType(path)))
        source.m_nKind = row->m_nPlayerKind;
    return source;
}

PlaybackSource PlaybackSource::Of(IFormatController& open)
{
    PlaybackSource source;
    const FileInfoStruct* info = open.GetFileInfo();
    const FormatRow* row = info ? FindFormat(info->m_nType) : nullptr;
    if (!row)
        return source;
    source.m_nKind = row->m_nPlayerKind;
    if (row->m_pPlayerFrames)
        source.m_FrameOffsets = row->m_pPlayerFrames(open);
    return source;
}

std::wstring PlaybackSource::PlayablePath(const std::wstring& path)
{
    IFormatController* open = GetSplitApp()->GetRegistry()->Find(path);
    if (!open)
        return path;
    switch (open->GetSourceState()) {
    case SourceIdentity::State::Unchanged: return path;
    case SourceIdentity::State::Moved: {
        const int fd = open->GetSourceDescriptor();
        return fd < 0 ? std::wstring() : L"/proc/self/fd/" + std::to_wstring(fd);
    }
    case SourceIdentity::State::Changed: break;
    }
    return {};
}
