#include "engine/SplitApp.h"

#include "engine/AudioFile.h"
#include "engine/StringConv.h"
#include "engine/formats/IFormatController.h"

#include <boost/filesystem.hpp>

#include <algorithm>
#include <climits>

namespace fs = boost::filesystem;

namespace {
// The single engine object, built during static initialisation. No other
// static initialiser may reach it.
SplitApp g_SplitApp;

bool SameFile(const std::wstring& a, const std::wstring& b)
{
    if (a.empty() || b.empty())
        return false;
    if (a == b)
        return true;
    boost::system::error_code ec;
    return fs::equivalent(ToPath(a), ToPath(b), ec) && !ec;
}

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
    document->InsertFragment(0, source, 0, static_cast<int>(std::min<unsigned int>(duration, INT_MAX)),
                             false);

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
        if (SameFile(path, info->m_sPath) || SameFile(path, info->m_sAltPath))
            return true;
    }
    for (IFormatController* controller : m_Registry.GetControllers()) {
        const FileInfoStruct* info = controller->GetFileInfo();
        if (info && SameFile(path, info->m_sPath))
            return true;
    }
    return false;
}
