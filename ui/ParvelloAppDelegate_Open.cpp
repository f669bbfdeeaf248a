#include "ui/ParvelloAppDelegate.h"

#include "engine/AudioFile.h"
#include "engine/GraphController.h"
#include "engine/IProgress.h"
#include "engine/MessageBox.h"
#include "engine/SplitApp.h"
#include "engine/StringConv.h"
#include "engine/TempFile.h"
#include "platform/Dialogs.h"
#include "ui/GraphScrollView.h"
#include "ui/GraphView.h"
#include "ui/InputGuard.h"
#include "ui/QtStrings.h"
#include "ui/TimeRulerView.h"
#include "ui/rules/WindowTypes.h"
#include "ui/rules/ZoomMath.h"

#include <QEventLoop>
#include <QDir>
#include <QFileInfo>
#include <QMainWindow>
#include <QPushButton>

#include <boost/filesystem.hpp>

#include <system_error>
#include <thread>

namespace {

// Paths longer than this many UTF-16 units are opened from a copy.
constexpr int kMaxPathLength = 165;

int DurationOf(AudioFile* document)
{
    return static_cast<int>(document->GetInfo()->m_nDuration);
}

} // namespace

void ParvelloAppDelegate::onOpenFiles()
{
    if (m_bOpening)
        return;
    Dialogs::FileRequest request;
    request.title = tr("Open");
    request.directory = QDir::homePath();
    request.types = WindowTypes(kListOpenPanel);
    GetDialogs()->chooseOpenFile(window, request, [this](int code, const QString& path) {
        if (code != Dialogs::OK)
            return;
        // The panel's type filter does not stop a typed name: a file of
        // another type is refused aloud rather than ignored.
        if (!HasWindowType(path, kListOpenPanel)) {
            ShowMessageBox(L"Unable to open file: " + QStringToWString(QFileInfo(path).fileName()));
            return;
        }
        showPropgress(true);
        openFile(path, nullptr);
        showPropgress(false);
    });
}

bool ParvelloAppDelegate::openFile(const QString& givenPath, IProgress* progress)
{
    // A drop that arrives while the engine opens a file is refused.
    if (m_bOpening)
        return false;
    window->show();
    window->raise();
    window->activateWindow();
    graphView->setFocus();

    boost::system::error_code ec;
    if (givenPath.isEmpty() || !boost::filesystem::exists(ToPath(QStringToWString(givenPath)), ec))
        return false;

    const QString path = protectPathLength(givenPath);
    // A copy made for this call goes again when it does not open.
    const bool copied = path != givenPath;
    auto fail = [this, copied, &path] {
        if (copied)
            dropOwnCopy(path);
        return false;
    };
    if (!HasWindowType(path, kListOpenRoutine))
        return fail();

    const std::wstring widePath = QStringToWString(path);
    if (GetFileTypeByExtension(widePath) == FT_CUE)
        return openCue(path) || fail();

    SplitApp* app = GetSplitApp();
    AudioFile* open = app->FindOpenDocument(widePath);
    if (open && open == m_pCurrentAudioFile) {
        if (progress)
            progress->SetProgress(progress->GetProgress() + 100, true);
        return true;
    }

    closeFile();
    setGraphEnabled(true);

    const std::wstring name = QStringToWString(QFileInfo(path).fileName());
    // A failed open leaves the empty window: an enabled waveform without a
    // document would take cut lines that the next file's split then used.
    auto failOpen = [this, &fail](const std::wstring& message) {
        setGraphEnabled(false);
        ShowMessageBox(message);
        return fail();
    };
    AudioFile* document = openInEngine(widePath, progress);
    if (!document)
        return failOpen(L"Unable to open file: " + name);
    if (!initNewGraphCtrlr(document)) {
        app->CloseFile(document);
        return failOpen(L"Unable to open a file: " + name + L". Error during initialization.");
    }
    switchToOpenFile(document);
    return true;
}

AudioFile* ParvelloAppDelegate::openInEngine(const std::wstring& path, IProgress* progress)
{
    // The scan and the pre-decoding take seconds on a long file. They run on
    // a thread of their own while this one waits on an event loop: the window
    // repaints and its timers run (the busy indicator turns), and nothing of
    // the window runs inside an engine call. User input is dropped as it
    // comes, so that no key or click of the busy time acts once the open has
    // ended; what could start another open or a save is refused while
    // m_bOpening holds.
    m_bOpening = true;
    m_pInputGuard->start();
    refreshActions();
    AudioFile* document = nullptr;
    QEventLoop loop;
    try {
        std::thread worker([&document, &loop, path, progress] {
            document = GetSplitApp()->OpenFile(path, progress);
            QMetaObject::invokeMethod(&loop, &QEventLoop::quit, Qt::QueuedConnection);
        });
        // Returns early only when the application is told to exit; the open
        // still ends before the window goes on.
        loop.exec();
        worker.join();
    } catch (const std::system_error&) {
        // No thread to be had: the open runs here, the window waits.
        document = GetSplitApp()->OpenFile(path, progress);
    }
    m_pInputGuard->finish();
    m_bOpening = false;
    refreshActions();
    return document;
}

QString ParvelloAppDelegate::protectPathLength(const QString& path)
{
    m_sSrcCueFolder.clear();
    if (path.size() <= kMaxPathLength)
        return path;
    // Each copy gets a private folder of its own, so two files of the same
    // name never share one copy; the copy keeps the file's name.
    const std::wstring folder = MakeTempPath(L"KDL%%%%%%%%");
    if (folder.empty())
        return path;
    boost::system::error_code ec;
    if (!boost::filesystem::create_directory(ToPath(folder), ec) || ec)
        return path;
    const std::wstring target = folder + L"/" + QStringToWString(QFileInfo(path).fileName());
    boost::filesystem::copy_file(ToPath(QStringToWString(path)), ToPath(target), ec);
    if (ec) {
        boost::filesystem::remove_all(ToPath(folder), ec);
        return path;
    }
    m_sSrcCueFolder = QFileInfo(path).path();
    const QString copy = WStringToQString(target);
    m_OwnTempFiles.noteOwnTempFile(copy, WStringToQString(folder), path);
    return copy;
}

bool ParvelloAppDelegate::initNewGraphCtrlr(AudioFile* document)
{
    if (!document || !document->GetGraphController() || !document->GetGraphController()->GetMultiplicator())
        return false;
    GraphController* controller = document->GetGraphController();
    controller->GetMultiplicator()->SetLength(DurationOf(document));
    controller->SetZoom(400);
    return true;
}

void ParvelloAppDelegate::switchToOpenFile(AudioFile* document)
{
    if (!document || document == m_pCurrentAudioFile)
        return;
    m_pCurrentAudioFile = document;
    GraphController* controller = document->GetGraphController();
    if (!controller || !controller->GetMultiplicator())
        return;
    graphView->setMultiplicator(controller->GetMultiplicator());

    if (controller->GetViewWidth() >= 1) {
        graphView->setFrameWidth(controller->GetViewWidth());
    } else {
        graphView->setFrameWidth(m_pGraphScrollView->documentVisibleRect().width());
        m_pGraphScrollView->scrollToX(0);
        graphView->setFrameWidth(InitialViewWidth(DurationOf(document), graphView->frameWidth()));
    }

    graphView->setCursorPos(controller->GetCursorPos());
    const std::pair<int, int> selection = controller->GetSelection();
    graphView->setSelection(QPointF(selection.first, selection.second));

    const double scroll = RestoredScroll(controller->GetScrollPos(), m_pGraphScrollView->documentWidth(),
                                         m_pGraphScrollView->documentVisibleRect().width());
    m_pGraphScrollView->scrollToX(scroll);

    prepareDataForDrawing();
    selectionChanged();
    if (graphView->isSilenceMode())
        detectSilence();
    recalcFadeEffects();
    updateZoomButtons();
    updateSplitMode();

    // Loaded now, so that Play sounds at once.
    loadPlayer();
    window->setWindowTitle(QFileInfo(WStringToQString(document->GetInfo()->m_sName)).completeBaseName());
    refreshActions();
}

void ParvelloAppDelegate::prepareDataForDrawing()
{
    if (!m_pCurrentAudioFile)
        return;
    const int width = static_cast<int>(graphView->frameWidth());
    if (width == 0)
        return;
    const int duration = DurationOf(m_pCurrentAudioFile);
    const double zoom = DrawingZoom(duration, width);
    std::vector<GraphSample> columns;
    m_pCurrentAudioFile->GetWaveform(0, duration, &columns, width, zoom);
    showPropgress(false);
    graphView->setDrawData(columns, zoom);
    m_pTimeRuler->setZoom(zoom);
    m_pTimeRuler->update();
}

double ParvelloAppDelegate::currentZoom() const
{
    if (!m_pCurrentAudioFile || !graphView)
        return -1;
    return CurrentZoom(DurationOf(m_pCurrentAudioFile), graphView->frameWidth());
}

void ParvelloAppDelegate::zoomIn()
{
    if (currentZoom() < kMinZoomForZoomIn)
        return;
    const QRectF visible = m_pGraphScrollView->documentVisibleRect();
    graphView->setFrameWidth(graphView->frameWidth() * 2);
    m_pGraphScrollView->scrollToX(ZoomInScroll(visible.x(), visible.width(), m_pGraphScrollView->documentWidth()));
    prepareDataForDrawing();
    updateZoomButtons();
    graphView->setFocus();
    refreshActions();
}

void ParvelloAppDelegate::zoomOut()
{
    const double zoom = currentZoom();
    if (zoom < 0 || zoom > kMaxZoomForZoomOut || !ZoomOutKeepsAColumn(graphView->frameWidth()))
        return;
    const QRectF visible = m_pGraphScrollView->documentVisibleRect();
    graphView->setFrameWidth(graphView->frameWidth() / 2);
    m_pGraphScrollView->scrollToX(ZoomOutScroll(visible.x(), visible.width(), m_pGraphScrollView->documentWidth()));
    prepareDataForDrawing();
    updateZoomButtons();
    graphView->setFocus();
    refreshActions();
}

void ParvelloAppDelegate::updateZoomButtons()
{
    const bool ready = m_pCurrentAudioFile && graphEnabled();
    const double zoom = currentZoom();
    m_pZoomIn->setEnabled(ready && zoom >= kMinZoomForZoomIn);
    m_pZoomOut->setEnabled(ready && zoom > 0 && zoom < kMaxZoomForZoomOut
                           && ZoomOutKeepsAColumn(graphView->frameWidth()));
}
