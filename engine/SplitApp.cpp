#include "engine/SplitApp.h"

#include "engine/AudioFile.h"
#include "engine/FileCopy.h"
#include "engine/SplitFragment.h"
#include "engine/StringConv.h"
#include "engine/TempFile.h"
#include "engine/AudioFragment.h"
#include "engine/formats/FormatTable.h"
#include "engine/formats/IFormatController.h"

#include <boost/filesystem.hpp>

#include <algorithm>
#include <climits>

namespace fs = boost::filesystem;

namespace {
// The single engine object, built during static initialisation. No other
// static initialiser may reach it.
SplitApp g_SplitApp;
} // namespace

SplitApp* GetSplitApp()
{
    return &g_SplitApp;
}

SplitApp::SplitApp()
{
    // A controller stays open while any document or undo record names it,
    // whoever releases it.
    m_Registry.SetUseCheck([this](const IFormatController* c) { return m_Documents.Uses(c); });
}

bool SplitApp::Init()
{
    return true;
}

Settings* SplitApp::GetSettings()
{
    return &m_Settings;
}

void SplitApp::SetSettings(const Settings& settings)
{
    m_Settings = settings;
}

AudioFile* SplitApp::OpenFile(const std::wstring& path, IProgress* progress)
{
    // An open path is handed back as it is; inserting its source again would
    // double the document.
    if (AudioFile* open = m_Documents.Find(path))
        return open;
    AudioFile* document = m_Documents.OpenOrCreate(path);
    if (!document)
        return nullptr;
    if (path.empty())
        return document;

    IFormatController* source = m_Registry.Open(path, progress);
    if (!source) {
        m_Documents.Close(document);
        return nullptr;
    }
    const FileInfoStruct* info = source->GetFileInfo();
    const unsigned int duration = info ? info->m_nDuration : 0;
    document->InsertFragment(0, source, 0, static_cast<int>(std::min<unsigned int>(duration, INT_MAX)), false);

    const std::wstring name = FromPath(ToPath(path).filename());
    if (!name.empty())
        document->SetName(name);
    return document;
}

void SplitApp::CloseFile(AudioFile* document)
{
    if (document)
        m_Documents.Close(document);
}

bool SplitApp::IsOpenFile(const std::wstring& path)
{
    if (path.empty())
        return false;
    for (int i = 0; i < m_Documents.GetCount(); ++i) {
        const FileInfoStruct* info = m_Documents.GetAt(static_cast<unsigned int>(i))->GetInfo();
        if (IsSameFile(path, info->m_sPath) || IsSameFile(path, info->m_sAltPath))
            return true;
    }
    for (IFormatController* controller : m_Registry.GetControllers()) {
        const FileInfoStruct* info = controller->GetFileInfo();
        if (info && IsSameFile(path, info->m_sPath))
            return true;
        // A source renamed since it was opened is still read: its new name
        // is as much in use.
        if (IsFileOnDescriptor(path, controller->GetSourceDescriptor()))
            return true;
    }
    return false;
}

bool SplitApp::RangeHoldsAudio(const AudioFile* document, int startMs, int lengthMs) const
{
    if (!document || lengthMs <= 0)
        return false;
    const std::vector<AudioFragment> range = document->GetRange(startMs, lengthMs);
    return std::any_of(range.begin(), range.end(), FragmentHoldsAudio);
}

bool SplitApp::SaveFragment(AudioFile* source, const SplitFragment& fragment, const std::wstring& path,
                            IProgress* progress)
{
    if (!source)
        return false;

    // The document list would hand back an open document for its path: an
    // open file is never a target, and stays as it is.
    if (!path.empty() && IsOpenFile(path))
        return false;
    // A source changed since it was opened is not read, and nothing is
    // written.
    if (!FileWriter::SourcesUnchanged(source->GetRange(fragment.m_nStart, fragment.m_nLength)))
        return false;
    std::wstring target = path;
    if (target.empty()) {
        target = MakeTempPath(L"KDSP%%%%%%%%.tmp");
        if (target.empty())
            return false;
    }

    SaveParams params;
    params.m_bUseTemp = false;
    params.m_bWriteTags = true;
    params.m_bReopen = false;
    params.m_bRelease = false;
    // A failed save leaves whatever stood at the target as it was.
    return m_Writer.SaveRange(
        source, fragment.m_nStart, fragment.m_nLength, target, params,
        [&](AudioFile& part) {
            part.CopyTags(*source->GetInfo());
            part.SetTags(fragment);
        },
        progress);
}

bool SplitApp::SaveFile(AudioFile* document, IProgress* progress)
{
    SaveParams params;
    params.m_bUseTemp = true;
    params.m_bWriteTags = true;
    params.m_bReopen = true;
    params.m_bRelease = true;
    return m_Writer.Save(document, params, progress);
}

bool SplitApp::SaveKeptRanges(AudioFile* document, const std::vector<std::pair<int, int>>& ranges,
                              const std::wstring& path, IProgress* progress)
{
    if (!document)
        return false;
    SaveParams params;
    params.m_bUseTemp = true;
    params.m_bWriteTags = true;
    params.m_bReopen = false;
    params.m_bRelease = true;
    return m_Writer.SaveRanges(
        document, ranges, path, params, [document](AudioFile& result) { result.CopyTags(*document->GetInfo()); },
        progress);
}

AudioFile* SplitApp::FindOpenDocument(const std::wstring& path) const
{
    return m_Documents.Find(path);
}
