#include "ui/ParvelloAppDelegate.h"

#include "engine/AudioFile.h"
#include "engine/FileCopy.h"
#include "engine/MessageBox.h"
#include "engine/SplitApp.h"
#include "engine/StringConv.h"
#include "platform/Dialogs.h"
#include "ui/GraphView.h"
#include "ui/QtStrings.h"
#include "ui/rules/PartList.h"
#include "ui/rules/ResultFiles.h"

#include <QFileInfo>
#include <QMainWindow>

#include <utility>
#include <vector>

void ParvelloAppDelegate::onCrop()
{
    if (graphView->selection().y() == 0 || !(selectedFragment().y() > 0) || !m_pCurrentAudioFile)
        return;
    if (isPlaying())
        stopPlay();
    showSaveSheet([this](int code, const QString& path) { didEndSaveSheet(code, path); });
}

void ParvelloAppDelegate::remove()
{
    if (!m_pCurrentAudioFile || m_bOpening)
        return;
    if (graphView->isSilenceMode() ? graphView->silenceIntervals().empty() : !(selectedFragment().y() > 0))
        return;
    graphView->setFocus();
    if (isPlaying())
        stopPlay();
    // Nothing would be left: no file name is asked for.
    if (!removeLeavesAudio(keptByRemove())) {
        ShowMessageBox(L"Unable to save file.");
        return;
    }
    showSaveSheet([this](int code, const QString& path) { didEndRemoveSaveSheet(code, path); });
}

void ParvelloAppDelegate::showSaveSheet(std::function<void(int, const QString&)> didEnd)
{
    // The document is written from the bytes it was opened with, so a file
    // deleted or renamed since is no reason to refuse. The sheet offers the
    // name and folder it was opened under; for a file opened from a copy,
    // those of the user's file: the copy is ours and goes when the file is
    // closed.
    const std::wstring source = m_pCurrentAudioFile->GetInfo()->m_sPath;
    const QFileInfo file(m_OwnTempFiles.userFileOf(WStringToQString(source)));
    const QString type = file.suffix();

    Dialogs::FileRequest request;
    request.directory = m_sResultsFolder.empty() ? file.path() : WStringToQString(m_sResultsFolder);
    request.proposedName = file.fileName();
    if (!type.isEmpty())
        request.types = QStringList{type};
    GetDialogs()->chooseSaveFile(window, request, [type, didEnd](int code, const QString& path) {
        // The result keeps the source's type: another extension gets it added.
        QString chosen = path;
        if (!type.isEmpty() && !chosen.isEmpty() && QFileInfo(chosen).suffix().compare(type, Qt::CaseInsensitive) != 0)
            chosen += QLatin1Char('.') + type;
        didEnd(code, chosen);
    });
}

void ParvelloAppDelegate::didEndSaveSheet(int code, const QString& path)
{
    if (code != Dialogs::OK || path.isEmpty())
        return;
    m_sResultsFolder = QStringToWString(QFileInfo(path).path());
    showPropgress(true);
    cropToFile(QStringToWString(path));
    showPropgress(false);
}

void ParvelloAppDelegate::didEndRemoveSaveSheet(int code, const QString& path)
{
    if (code != Dialogs::OK || path.isEmpty())
        return;
    m_sResultsFolder = QStringToWString(QFileInfo(path).path());
    showPropgress(true);
    removeToFile(QStringToWString(path));
    showPropgress(false);
}

bool ParvelloAppDelegate::cropToFile(const std::wstring& target)
{
    const QPointF selected = selectedFragment();
    if (!(selected.y() > 0) || !m_pCurrentAudioFile)
        return false;
    const int fadeIn = fadeInDuration();
    const int fadeOut = fadeOutDuration();
    SplitApp* app = GetSplitApp();

    SplitFragment range;
    range.m_nStart = static_cast<int>(selected.x());
    range.m_nLength = static_cast<int>(selected.y());
    // Onto the open file: only that file is replaced, not one put at its
    // path meanwhile.
    const SourceIdentity opened = m_pCurrentAudioFile->OpenedFileAt(target);
    const std::wstring temp = ResultFiles::TempResultPath(target);
    if (temp.empty() || !app->SaveFragment(m_pCurrentAudioFile, range, temp, nullptr)) {
        ShowMessageBox(L"Unable to save fragment.");
        return false;
    }
    // Crop applies both fades wherever the selection lies.
    if (!app->GetEffects()->ApplyFades(temp, fadeIn, fadeOut)) {
        RemoveFileQuietly(temp);
        ShowMessageBox(L"Unable to apply fade effects.");
        return false;
    }
    // In place before the document closes: a target that cannot be written
    // leaves the user's work open as it was. The open file itself may be
    // the target; its sources stay readable after the replace.
    if (!ReplaceFileWith(temp, target, opened)) {
        RemoveFileQuietly(temp);
        ShowMessageBox(L"Unable to save result.");
        return false;
    }
    return openResult(temp, target);
}

bool ParvelloAppDelegate::removeToFile(const std::wstring& target)
{
    return graphView->isSilenceMode() ? removeSilenceToFile(target) : removeSelectionToFile(target);
}

bool ParvelloAppDelegate::removeSilenceToFile(const std::wstring& target)
{
    if (!m_pCurrentAudioFile || !graphView->isSilenceMode() || graphView->silenceIntervals().empty())
        return false;
    // The copy over the target counts as part of the save here.
    return saveRemoveResult(keptByRemove(), target, L"Unable to save file.");
}

bool ParvelloAppDelegate::removeSelectionToFile(const std::wstring& target)
{
    const QPointF selected = selectedFragment();
    if (!(selected.y() > 0) || !m_pCurrentAudioFile)
        return false;
    return saveRemoveResult(keptByRemove(), target, L"Unable to save result.");
}

bool ParvelloAppDelegate::removeLeavesAudio(const std::vector<SplitFragment>& kept) const
{
    return !PartList::HoldingAudio(kept, partHoldsAudio()).empty();
}

std::vector<SplitFragment> ParvelloAppDelegate::keptByRemove() const
{
    if (!m_pCurrentAudioFile)
        return {};
    const unsigned int duration = m_pCurrentAudioFile->GetInfo()->m_nDuration;
    if (graphView->isSilenceMode())
        return PartList::FromSilences(graphView->silenceIntervals(), duration);
    const QPointF selected = selectedFragment();
    return PartList::OutsideSelection(static_cast<int>(selected.x()), static_cast<int>(selected.y()), duration);
}

bool ParvelloAppDelegate::saveRemoveResult(const std::vector<SplitFragment>& kept, const std::wstring& target,
                                           const wchar_t* copyFailed)
{
    if (!removeLeavesAudio(kept)) {
        ShowMessageBox(L"Unable to save file.");
        return false;
    }
    AudioFile* document = m_pCurrentAudioFile;
    const SourceIdentity opened = document->OpenedFileAt(target);
    const std::wstring temp = ResultFiles::TempResultPath(target);
    if (temp.empty()) {
        ShowMessageBox(L"Unable to save file.");
        return false;
    }
    // The kept stretches go to a document of their own, so that the open
    // one keeps its edit list, selection, cut lines and undo history
    // whatever fails; written aside first, so that the target, which may be
    // the open file, is replaced in one step or not at all.
    std::vector<std::pair<int, int>> ranges;
    for (const SplitFragment& part : kept)
        ranges.emplace_back(part.m_nStart, part.m_nLength);
    if (!GetSplitApp()->SaveKeptRanges(document, ranges, temp, nullptr)) {
        RemoveFileQuietly(temp);
        ShowMessageBox(L"Unable to save file.");
        return false;
    }
    if (!ReplaceFileWith(temp, target, opened)) {
        RemoveFileQuietly(temp);
        ShowMessageBox(copyFailed);
        return false;
    }
    return openResult(temp, target);
}

bool ParvelloAppDelegate::openResult(const std::wstring& temp, const std::wstring& result)
{
    m_OwnTempFiles.keepAsUserFile(WStringToQString(result));
    closeFile();
    RemoveFileQuietly(temp);
    if (!openFile(WStringToQString(result), nullptr)) {
        ShowMessageBox(L"Unable to open result.");
        return false;
    }
    return true;
}
