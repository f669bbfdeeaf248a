#include "ui/ParvelloAppDelegate.h"

#include "engine/AudioFile.h"
#include "engine/FileCopy.h"
#include "engine/FileWriter.h"
#include "engine/MessageBox.h"
#include "engine/SplitApp.h"
#include "engine/StringConv.h"
#include "platform/Dialogs.h"
#include "ui/GraphView.h"
#include "ui/QtStrings.h"
#include "ui/rules/ResultFiles.h"

#include <QFileInfo>
#include <QMainWindow>

#include <optional>

namespace {

// The remove commands render the whole edited document to its own path.
SaveParams RemoveSaveParams()
{
    SaveParams params;
    params.m_bUseTemp = true;
    params.m_bWriteTags = true;
    params.m_bReopen = false;
    params.m_bRelease = true;
    params.m_nStart = -1;
    params.m_nLength = -1;
    return params;
}

} // namespace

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
    if (!m_pCurrentAudioFile)
        return;
    if (graphView->isSilenceMode() ? graphView->silenceIntervals().empty() : !(selectedFragment().y() > 0))
        return;
    graphView->setFocus();
    if (isPlaying())
        stopPlay();
    showSaveSheet([this](int code, const QString& path) { didEndRemoveSaveSheet(code, path); });
}

void ParvelloAppDelegate::showSaveSheet(std::function<void(int, const QString&)> didEnd)
{
    const std::wstring source = m_pCurrentAudioFile->GetInfo()->m_sPath;
    if (!ResultFiles::EntryExists(source))
        return;
    // A file opened from a copy is offered under its own name and folder:
    // the copy is ours and goes when the file is closed.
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
        if (!type.isEmpty() && !chosen.isEmpty()
            && QFileInfo(chosen).suffix().compare(type, Qt::CaseInsensitive) != 0)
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
    const std::wstring temp = ResultFiles::TempResultPath(target);
    if (temp.empty() || !app->SaveFragment(m_pCurrentAudioFile, range, temp, nullptr)) {
        ShowMessageBox(L"Unable to save fragment.");
        return false;
    }
    // Crop applies both fades wherever the selection lies.
    if (!app->GetEffects()->ApplyFades(temp, fadeIn, fadeOut)) {
        ShowMessageBox(L"Unable to apply fade effects.");
        return false;
    }
    // The target may be the open file itself, so the result goes in place
    // only once the document is closed.
    const std::wstring source = m_pCurrentAudioFile->GetInfo()->m_sPath;
    return openResult(source, temp, target, true);
}

bool ParvelloAppDelegate::removeToFile(const std::wstring& target)
{
    return graphView->isSilenceMode() ? removeSilenceToFile(target) : removeSelectionToFile(target);
}

bool ParvelloAppDelegate::removeSilenceToFile(const std::wstring& target)
{
    if (!m_pCurrentAudioFile || !graphView->isSilenceMode() || graphView->silenceIntervals().empty())
        return false;
    AudioFile* document = m_pCurrentAudioFile;
    const std::wstring original = document->GetInfo()->m_sPath;
    const std::wstring temp = ResultFiles::TempResultPath(target);
    if (temp.empty()) {
        ShowMessageBox(L"Unable to save file.");
        return false;
    }

    for (const SilenceInterval& removal : ResultFiles::SilenceRemovals(graphView->silenceIntervals()))
        document->Remove(removal.first, removal.second, false);
    // Written aside first, so that the target, which may be the open file,
    // is replaced in one step or not at all.
    document->SetPath(temp);
    if (!GetSplitApp()->GetWriter()->Save(document, RemoveSaveParams(), nullptr)
        || !ReplaceFileWith(temp, target)) {
        RemoveFileQuietly(temp);
        ShowMessageBox(L"Unable to save file.");
        reopenFromDisk(original);
        return false;
    }
    return openResult(original, temp, target, false);
}

bool ParvelloAppDelegate::removeSelectionToFile(const std::wstring& target)
{
    const QPointF selected = selectedFragment();
    if (!(selected.y() > 0) || !m_pCurrentAudioFile)
        return false;
    AudioFile* document = m_pCurrentAudioFile;
    const std::wstring original = document->GetInfo()->m_sPath;
    const std::wstring temp = ResultFiles::TempResultPath(target);
    if (temp.empty()) {
        ShowMessageBox(L"Unable to save file.");
        return false;
    }

    document->Remove(static_cast<int>(selected.x()), static_cast<int>(selected.y()), false);
    document->SetPath(temp);
    if (!GetSplitApp()->GetWriter()->Save(document, RemoveSaveParams(), nullptr)) {
        ShowMessageBox(L"Unable to save file.");
        reopenFromDisk(original);
        return false;
    }
    if (!ReplaceFileWith(temp, target)) {
        ShowMessageBox(L"Unable to save result.");
        reopenFromDisk(original);
        return false;
    }
    return openResult(original, temp, target, false);
}

bool ParvelloAppDelegate::openResult(const std::wstring& source, const std::wstring& temp,
                                     const std::wstring& result, bool replace)
{
    const OwnTempFiles::GivenUpTempFile givenUp = m_OwnTempFiles.keepAsUserFile(WStringToQString(result));
    closeFile();
    if (replace && !ReplaceFileWith(temp, result)) {
        m_OwnTempFiles.dropGivenUp(givenUp);
        ShowMessageBox(L"Unable to save result.");
        return false;
    }
    // After a remove the document stood for the result aside, so closing it
    // did not find the copy it was opened from.
    removeFileIfTemp(WStringToQString(source));
    RemoveFileQuietly(temp);
    if (!openFile(WStringToQString(result), nullptr)) {
        ShowMessageBox(L"Unable to open result.");
        return false;
    }
    return true;
}

void ParvelloAppDelegate::reopenFromDisk(const std::wstring& path)
{
    if (!m_pCurrentAudioFile)
        return;
    m_pCurrentAudioFile->SetPath(path);
    // Closing deletes the application's own copies; this one is opened again.
    const QString file = WStringToQString(path);
    const std::optional<OwnTempFiles::OwnTempFile> kept = m_OwnTempFiles.forgetOwnTempFile(file);
    closeFile();
    if (kept)
        m_OwnTempFiles.noteOwnTempFile(file, kept->privateFolder, kept->original);
    openFile(file, nullptr);
}
