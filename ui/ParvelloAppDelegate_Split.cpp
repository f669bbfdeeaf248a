#include "ui/ParvelloAppDelegate.h"

#include "engine/AudioFile.h"
#include "engine/MessageBox.h"
#include "engine/SplitApp.h"
#include "engine/StringConv.h"
#include "platform/Dialogs.h"
#include "ui/GraphView.h"
#include "ui/QtStrings.h"
#include "ui/rules/PartList.h"
#include "ui/rules/PartNamer.h"
#include "ui/rules/ResultFiles.h"

#include <QDir>
#include <QMainWindow>

#include <algorithm>
#include <cstdint>
#include <optional>
#include <set>

namespace {

std::wstring PartPath(const QString& folder, const std::wstring& name)
{
    return FromPath(ToPath(QStringToWString(folder)) / ToPath(name));
}

} // namespace

void ParvelloAppDelegate::splitCrop()
{
    if (m_bOpening)
        return;
    if (graphView->isSilenceMode())
        onSplit();
    else if (graphView->allowSelection() && graphView->selection().y() != 0)
        onCrop();
    else
        onSplit();
    graphView->setFocus();
}

void ParvelloAppDelegate::onSplit()
{
    if (graphView->isSilenceMode() ? graphView->silenceIntervals().empty() : graphView->allowSelection())
        return;
    if (isPlaying())
        stopPlay();
    // Silences or cut lines that leave no stretch of a whole frame: no folder
    // is asked for when there is nothing to write.
    if ((graphView->isSilenceMode() ? buildSilenceFragments() : buildSplitFragments()).empty()) {
        ShowMessageBox(L"Unable to save fragment.");
        return;
    }

    Dialogs::FileRequest request;
    request.title = QStringLiteral("Choose Directory for Results");
    request.prompt = QStringLiteral("Save");
    request.directory = m_sResultsFolder.empty() ? QDir::homePath() : WStringToQString(m_sResultsFolder);
    GetDialogs()->chooseFolder(window, request,
                               [this](int code, const QString& folder) { folderPanelDidEnd(code, folder); });
}

void ParvelloAppDelegate::folderPanelDidEnd(int code, const QString& folder)
{
    if (code == Dialogs::Cancel || folder.isEmpty())
        return;
    m_sResultsFolder = QStringToWString(folder);
    if (graphView->isSilenceMode())
        splitBySilenceToFolder(folder, true);
    else
        splitToFolder(folder, true);
}

void ParvelloAppDelegate::splitToFolder(const QString& folder, bool checkReplace)
{
    splitListToFolder(buildSplitFragments(), folder, checkReplace);
}

void ParvelloAppDelegate::splitBySilenceToFolder(const QString& folder, bool checkReplace)
{
    splitListToFolder(buildSilenceFragments(), folder, checkReplace);
}

void ParvelloAppDelegate::splitListToFolder(const std::vector<SplitFragment>& parts, const QString& folder,
                                            bool checkReplace)
{
    if (parts.empty()) {
        ShowMessageBox(L"Unable to save fragment.");
        return;
    }
    showPropgress(true);
    splitFragments(parts, folder, checkReplace);
    showPropgress(false);
}

std::vector<SplitFragment> ParvelloAppDelegate::buildSplitFragments() const
{
    if (!m_pCurrentAudioFile)
        return {};
    const std::list<Split> lines = graphView->splitList();
    return PartList::HoldingAudio(PartList::FromCutLines(std::vector<Split>(lines.begin(), lines.end()),
                                                         m_pCurrentAudioFile->GetInfo()->m_nDuration),
                                  partHoldsAudio());
}

std::vector<SplitFragment> ParvelloAppDelegate::buildSilenceFragments() const
{
    if (!m_pCurrentAudioFile || !graphView->isSilenceMode())
        return {};
    return PartList::HoldingAudio(
        PartList::FromSilences(graphView->silenceIntervals(), m_pCurrentAudioFile->GetInfo()->m_nDuration),
        partHoldsAudio());
}

PartList::HoldsAudio ParvelloAppDelegate::partHoldsAudio() const
{
    const AudioFile* document = m_pCurrentAudioFile;
    return [document](const SplitFragment& part) {
        return GetSplitApp()->RangeHoldsAudio(document, part.m_nStart, part.m_nLength);
    };
}

void ParvelloAppDelegate::splitFragments(const std::vector<SplitFragment>& parts, const QString& folder,
                                         bool checkReplace)
{
    if (parts.empty() || !m_pCurrentAudioFile)
        return;
    const FileInfoStruct info = *m_pCurrentAudioFile->GetInfo();
    SplitApp* app = GetSplitApp();

    // One list of names serves every pass, so that the question is asked
    // about the very files the save then writes. A name that would go over
    // the source (the user's file too, when the document is a copy of it)
    // or another open file is numbered as one an earlier part has: the
    // check is by file, so another spelling of the source's name in a
    // folder that ignores letter case is taken as well.
    const PartNamer::Taken inUse = [&](const std::wstring& name) { return isFileInUse(PartPath(folder, name)); };
    std::vector<std::wstring> paths;
    for (const std::wstring& name : PartNamer::NamesOf(parts, info.m_sName, info.m_nType, inUse))
        paths.push_back(name.empty() ? std::wstring() : PartPath(folder, name));

    // A part never goes over a file in use, whatever the user answers: its
    // target is emptied before the source is read.
    for (const std::wstring& path : paths) {
        if (!path.empty() && isFileInUse(path)) {
            ShowMessageBox(L"Unable to save fragment.");
            return;
        }
    }

    if (checkReplace) {
        for (const std::wstring& path : paths) {
            if (!path.empty() && ResultFiles::EntryExists(path)) {
                m_SplitFragments.assign(parts.begin(), parts.end());
                showReplaceDialog();
                return;
            }
        }
    }

    const int fadeIn = fadeInDuration();
    const int fadeOut = fadeOutDuration();
    const int64_t duration = info.m_nDuration;
    std::set<ResultFiles::EntryIdentity> written;
    for (size_t i = 0; i < parts.size(); ++i) {
        const SplitFragment& part = parts[i];
        const std::wstring& path = paths[i];
        if (path.empty()) {
            ShowMessageBox(L"Unable to create the name of part.");
            return;
        }
        // The names differ, but a folder that ignores letter case holds
        // "Name" and "NAME" as one file: a part of this run is never
        // written over.
        const std::optional<ResultFiles::EntryIdentity> there = ResultFiles::IdentityOf(path);
        if (there && written.count(*there) != 0) {
            ShowMessageBox(L"Unable to save fragment.");
            return;
        }
        if (!app->SaveFragment(m_pCurrentAudioFile, part, path, nullptr)) {
            ShowMessageBox(L"Unable to save fragment.");
            return;
        }
        const bool fadesIn = part.m_nStart > 0;
        const bool fadesOut = static_cast<int64_t>(part.m_nStart) + part.m_nLength < duration;
        if (!app->GetEffects()->ApplyFades(path, fadesIn ? fadeIn : 0, fadesOut ? fadeOut : 0)) {
            ShowMessageBox(L"Unable to apply fade effects.");
            return;
        }
        if (const std::optional<ResultFiles::EntryIdentity> saved = ResultFiles::IdentityOf(path))
            written.insert(*saved);
    }
}

void ParvelloAppDelegate::showReplaceDialog()
{
    Dialogs::AlertRequest request;
    request.text = QStringLiteral("The folder already contains files with the same name. "
                                  "Do you want to replace the existing files?");
    request.buttons = QStringList{QStringLiteral("Replace"), QStringLiteral("Cancel")};
    GetDialogs()->askReplace(window, request, [this](int code) { replaceAlertDidEnd(code); });
}

void ParvelloAppDelegate::replaceAlertDidEnd(int code)
{
    if (code != Dialogs::FirstButton)
        return;
    const std::vector<SplitFragment> parts(m_SplitFragments.begin(), m_SplitFragments.end());
    showPropgress(true);
    splitFragments(parts, WStringToQString(m_sResultsFolder), false);
    showPropgress(false);
}
