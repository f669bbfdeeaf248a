#include "ui/ParvelloAppDelegate.h"

#include "engine/MessageBox.h"
#include "platform/Dialogs.h"
#include "ui/CueSheet.h"
#include "ui/GraphView.h"
#include "ui/rules/WindowTypes.h"

#include <QEventLoop>
#include <QFileInfo>
#include <QMainWindow>

#include <memory>

bool ParvelloAppDelegate::openCue(const QString& path)
{
    if (path.isEmpty() || !QFileInfo::exists(path))
        return false;
    const std::optional<std::string> text = CueSheet::ReadText(path);
    if (!text) {
        ShowMessageBox(L"Unable to read CUE file.");
        return false;
    }
    const std::optional<std::vector<CueTrack>> tracks = CueSheet::Parse(*text);
    if (!tracks) {
        ShowMessageBox(L"Unable to open CUE file. Perhaps the file is corrupted.");
        return false;
    }

    // A sheet copied for its path length still finds its audio next to the
    // real sheet. Every track's name is read against this one folder: a
    // name with a folder in it ("sub/x.mp3") means the same file for every
    // track, wherever the first track's file was found or copied to.
    const QString folder = m_sSrcCueFolder.isEmpty() ? QFileInfo(path).path() : m_sSrcCueFolder;
    QString sheetAudioPath;   // as opened: a copy when its path was too long
    QString sheetAudioSource; // as the sheet names it
    QString lastAskedName;
    QString pickedPath;
    int placed = 0;
    bool opened = false;

    for (const CueTrack& track : *tracks) {
        if (!track.m_bHasFile)
            continue;
        const QString name = QString::fromStdWString(track.m_sFile);
        const QString candidate = CueSheet::AppendPathComponent(folder, name);
        QString resolved;
        if (!name.isEmpty() && QFileInfo::exists(candidate) && CueSheet::IsAudioFileName(candidate)) {
            resolved = candidate;
        } else if (!lastAskedName.isEmpty() && lastAskedName.compare(name, Qt::CaseInsensitive) == 0) {
            resolved = QFileInfo::exists(pickedPath) ? pickedPath : candidate;
        } else {
            const QString chosen = getCueAudioFilePath(folder, name);
            if (chosen.isEmpty() || !QFileInfo::exists(chosen))
                return false;
            lastAskedName = name;
            pickedPath = chosen;
            resolved = chosen;
        }

        bool copied = false;
        if (sheetAudioSource.isEmpty()) {
            sheetAudioSource = resolved;
            resolved = protectPathLength(resolved);
            copied = resolved != sheetAudioSource;
            sheetAudioPath = resolved;
        } else if (resolved == sheetAudioSource) {
            // The first track's copy serves the rest: no second copy.
            resolved = sheetAudioPath;
        } else {
            // Another file (paths differing only in letter case are two
            // files here).
            continue;
        }

        // A sheet opens audio only: one naming a sheet (itself, say) would
        // be followed without end.
        if (!CueSheet::IsAudioFileName(resolved) || !openFile(resolved, nullptr)) {
            if (copied)
                dropOwnCopy(resolved);
            return false;
        }
        opened = true;

        Split line;
        line.m_nPosition = CueSheet::PositionMs(track.m_nStartFrames);
        line.m_sTitle = track.m_sTitle;
        line.m_sPerformer = track.m_sPerformer;
        line.m_sAlbum = track.m_sAlbum;
        line.m_sDate = track.m_sDate;
        if (line.m_nPosition >= 0)
            ++placed;
        graphView->addSplit(line);
    }

    // No track named a file that could be used (libcue drops the file of a
    // FILE line whose type it does not know): the sheet opens nothing.
    if (!opened) {
        ShowMessageBox(L"Unable to open file: " + QFileInfo(path).fileName().toStdWString());
        return false;
    }

    graphView->update();
    recalcFadeEffects();
    removeFileIfTemp(path);
    return placed > 0;
}

QString ParvelloAppDelegate::getCueAudioFilePath(const QString& folder, const QString& name)
{
    Dialogs::FileRequest request;
    request.title = QStringLiteral("Choose the Appropriate Audio File");
    request.directory = folder;
    request.proposedName = name;
    request.types = WindowTypes(kListSheetAudio);

    // The import waits for the answer: a panel that answers later is run
    // modally here.
    struct Answer {
        bool given = false;
        int code = Dialogs::Cancel;
        QString path;
        QEventLoop* loop = nullptr;
    };
    const auto answer = std::make_shared<Answer>();
    GetDialogs()->chooseOpenFile(window, request, [answer](int code, const QString& path) {
        answer->given = true;
        answer->code = code;
        answer->path = path;
        if (answer->loop)
            answer->loop->quit();
    });
    if (!answer->given) {
        QEventLoop loop;
        answer->loop = &loop;
        loop.exec();
        answer->loop = nullptr;
    }
    return answer->code == Dialogs::OK ? answer->path : QString();
}
