/*
 * The main window's controller covers start-up, closing, command validation, the busy indicator
 * and alerts. The constructor builds the widgets, the silence panel and the menus, installs an
 * alert handler that wraps the one it replaces, and filters every application event. launch()
 * shows the window and leaves didFinishLaunching() to the first turn of the event loop. The filter
 * sends shortcut overrides, quit requests, close and activation events to refreshActions(),
 * requestQuit(), windowShouldClose() and the mainWindowBecameKey signal. closeFile() is the one
 * path that takes down a document, and m_bBusy and m_nAlertsUp together decide when the progress
 * bar shows.
 */
#include "ui/ParvelloAppDelegate.h"

#include "engine/AudioFile.h"
#include "engine/MessageBox.h"
#include "engine/SplitApp.h"
#include "platform/OsVersion.h"
#include "ui/ApplicationNames.h"
#include "ui/BundleImage.h"
#include "ui/CustomPopUpCell.h"
#include "ui/GraphScrollView.h"
#include "ui/GraphView.h"
#include "ui/InputGuard.h"
#include "ui/QtStrings.h"
#include "ui/TimeFormatter.h"
#include "ui/TimeRulerView.h"
#include "ui/ViewColours.h"
#include "ui/rules/ZoomMath.h"

#include <QAction>
#include <QApplication>
#include <QCloseEvent>
#include <QComboBox>
#include <QLineEdit>
#include <QMainWindow>
#include <QProgressBar>
#include <QPushButton>
#include <QRegularExpressionValidator>
#include <QSlider>
#include <QThread>
#include <QTimer>

// awakeFromNib() needs the widgets from buildWindow() and the actions from buildMenus(), because
// refreshActions() walks m_MenuActions; so it runs after both.
ParvelloAppDelegate::ParvelloAppDelegate(QObject* parent) : QObject(parent)
{
    m_pInputGuard = new InputGuard(this);
    m_PreviousAlert = SetMessageBoxHandler([this](const std::wstring& text) { showAlert(text); });
    buildWindow();
    buildSilencePanel();
    buildMenus();
    awakeFromNib();
    if (qApp)
        qApp->installEventFilter(this);
}

// The filter is removed and the earlier alert handler put back, so neither events nor engine
// alerts reach this object once it is gone.
ParvelloAppDelegate::~ParvelloAppDelegate()
{
    if (qApp)
        qApp->removeEventFilter(this);
    SetMessageBoxHandler(std::move(m_PreviousAlert));
    delete window;
}

// terminate() is tied to aboutToQuit, and the zero-delay timer runs didFinishLaunching() only once
// the event loop is running.
void ParvelloAppDelegate::launch()
{
    connect(qApp, &QCoreApplication::aboutToQuit, this, &ParvelloAppDelegate::terminate);
    window->show();
    QTimer::singleShot(0, this, &ParvelloAppDelegate::didFinishLaunching);
}

// Only a pop-up that is a CustomPopUpCell gets the images; qobject_cast gives null for any other,
// and that pop-up is left as it is.
void ParvelloAppDelegate::awakeFromNib()
{
    // The view starts disabled, so this changes nothing.
    setGraphEnabled(false);
    auto setBackgrounds = [](QComboBox* popUp, const QString& image, const QString& disabled) {
        if (auto* cell = qobject_cast<CustomPopUpCell*>(popUp)) {
            cell->setBackground(BundleImage(image));
            cell->setDisabledBackground(BundleImage(disabled));
        }
    };
    for (QComboBox* fade : {m_pFadeOut, m_pFadeIn})
        setBackgrounds(fade, QStringLiteral("fade.png"), QStringLiteral("fade_disabled.png"));
    setBackgrounds(m_pSplitMode, QStringLiteral("split_mode.png"), QStringLiteral("split_mode_disabled.png"));
    updateSplitButton();
    updateRemoveButton();
    updatePopUps();
    updateZoomButtons();
    updateSplitMode();
    graphView->setFocus();
    refreshActions();
}

// m_bLaunched makes any later call a no-op, even one that comes after launch() queued it.
void ParvelloAppDelegate::didFinishLaunching()
{
    if (m_bLaunched)
        return;
    m_bLaunched = true;
    GetSplitApp()->Init();
    m_bCheckPlayPosition = false;
    m_pCurrentAudioFile = nullptr;
    cursorTimer = nullptr;

    m_pFormatter = new TimeFormatter(this);
    // At most two integer digits, as the count mode starts.
    m_pNumberFormater = new QRegularExpressionValidator(QRegularExpression(QStringLiteral("\\d{0,2}([.,]\\d*)?")),
                                                        this);
    m_SplitField->setValidator(m_pNumberFormater);

    m_pTimeRuler = new TimeRulerView;
    m_pGraphScrollView->setHorizontalRulerView(m_pTimeRuler);
    m_pGraphScrollView->setRulersVisible(false);

    window->centralWidget()->setMinimumSize(550, 200);

    m_SplitFieldObserver = connect(m_SplitField, &QLineEdit::textEdited, this, &ParvelloAppDelegate::textDidChange);
    if (QWidget* panel = silencePanelWindow()) {
        panel->setWindowFlag(Qt::Tool, true);
        panel->setAttribute(Qt::WA_ShowWithoutActivating);
    }
    // The signal is emitted by eventFilter() on each QEvent::WindowActivate of the main window.
    m_KeyWindowObserver = connect(this, &ParvelloAppDelegate::mainWindowBecameKey, this,
                                  &ParvelloAppDelegate::windowBecomeKey);
    m_SilencePanelObserver = observeSilencePanelClosing();
}

// m_bTerminated keeps a second call from disconnecting and closing again; the observers are cut
// before the file closes.
void ParvelloAppDelegate::terminate()
{
    if (m_bTerminated)
        return;
    m_bTerminated = true;
    disconnect(m_SplitFieldObserver);
    disconnect(m_KeyWindowObserver);
    disconnect(m_SilencePanelObserver);
    closeFile();
}

// An installed handler replaces leaving the event loop entirely.
void ParvelloAppDelegate::requestQuit()
{
    if (m_QuitHandler) {
        m_QuitHandler();
        return;
    }
    // quit() would first ask every window to close, and the main window
    // refuses while a file is open; terminate() closes the file on the way out.
    QCoreApplication::exit(0);
}

// For the main window the answer is always false: it is either emptied and kept, or the
// application leaves the event loop through requestQuit().
bool ParvelloAppDelegate::windowShouldClose(QWidget* sender)
{
    if (sender != window)
        return true;
    // Not in the middle of an open; the user may close once it is done.
    if (m_bOpening)
        return false;
    if (m_pCurrentAudioFile) {
        closeFile();
        return false;
    }
    // No dock brings a hidden window back here: closing the empty window quits.
    requestQuit();
    return false;
}

// Installed on qApp, this filter sees events for every object. Returning true swallows the Quit
// event, and a refused Close.
bool ParvelloAppDelegate::eventFilter(QObject* watched, QEvent* event)
{
    switch (event->type()) {
    case QEvent::ShortcutOverride:
        // Shortcuts fire without a menu being shown: validate before they are matched.
        refreshActions();
        break;
    case QEvent::Quit:
        // A quit request from the desktop session.
        if (watched == qApp) {
            requestQuit();
            return true;
        }
        break;
    case QEvent::Close:
        if (watched == window && !windowShouldClose(window)) {
            event->ignore();
            return true;
        }
        break;
    case QEvent::WindowActivate:
        if (watched == window)
            emit mainWindowBecameKey();
        break;
    default: break;
    }
    return QObject::eventFilter(watched, event);
}

// A linear scan that returns the first action whose data equals the tag.
QAction* ParvelloAppDelegate::actionWithTag(int tag) const
{
    for (QAction* action : m_MenuActions) {
        if (action->data().toInt() == tag)
            return action;
    }
    return nullptr;
}

// selection().y() is a signed length, so any non-zero value counts as a selection. For example,
// silence mode with intervals and no cut lines enables Split and Remove, but not Crop or Remove
// All Cut Lines. Validation also sets the Play item's title and checks the split-mode item
// matching the pop-up's current data.
bool ParvelloAppDelegate::validateMenuItem(QAction* item)
{
    if (!item)
        return true;
    // No command while a file opens; each waits until the open has ended.
    if (m_bOpening)
        return false;
    const bool fileOpen = m_pCurrentAudioFile != nullptr;
    const bool silenceMode = graphView->isSilenceMode();
    const bool hasIntervals = !graphView->silenceIntervals().empty();
    const bool hasCutLines = !graphView->splitList().empty();
    const bool hasSelection = graphView->selection().y() != 0;
    const int tag = item->data().toInt();
    switch (tag) {
    case TagClose: return fileOpen;
    case TagSplit: return fileOpen && (silenceMode ? hasIntervals : hasCutLines);
    case TagCrop: return fileOpen && !silenceMode && hasSelection;
    case TagRemove: return fileOpen && (silenceMode ? hasIntervals : hasSelection);
    case TagRemoveAllCutLines: return fileOpen && !silenceMode && hasCutLines;
    case TagZoomIn: return fileOpen && graphEnabled() && currentZoom() >= 62;
    case TagZoomOut:
        return fileOpen && graphEnabled() && currentZoom() > 0 && currentZoom() < 3200
               && ZoomOutKeepsAColumn(graphView->frameWidth());
    case TagPlay: item->setText(isPlaying() ? tr("Stop") : tr("Play")); return fileOpen;
    case TagSplitBySilence:
    case TagSplitByTime:
    case TagSplitBySize:
    case TagSplitByCount: item->setChecked(tag == m_pSplitMode->currentData().toInt()); return fileOpen;
    default: return true;
    }
}

void ParvelloAppDelegate::refreshActions()
{
    for (QAction* action : m_MenuActions)
        action->setEnabled(validateMenuItem(action));
}

bool ParvelloAppDelegate::graphEnabled() const
{
    return graphView->enabled();
}

// The early return keeps the reset of the disable branch from running twice. Disabling sets the
// selection to (-1, 0), whose zero length makes validation see no selection. The dependent
// buttons, pop-ups and actions follow at the end.
void ParvelloAppDelegate::setGraphEnabled(bool enabled)
{
    if (enabled == graphView->enabled())
        return;
    graphView->setEnabled(enabled);
    m_pGraphScrollView->setHasHorizontalScroller(enabled);
    m_pGraphScrollView->setRulersVisible(enabled);
    if (enabled) {
        const QRectF visible = m_pGraphScrollView->documentVisibleRect();
        double height = visible.height();
        // From 10.14 on, the ruler's height comes off the visible height given to the graph.
        if (osVersion().toFloat() >= 10.14f && m_pTimeRuler)
            height -= m_pTimeRuler->height();
        graphView->setFrameWidth(visible.width());
        graphView->resize(graphView->width(), static_cast<int>(height));
        m_pGraphScrollView->scrollToX(0);
    } else {
        graphView->setDrawData({}, 400);
        graphView->setMultiplicator(nullptr);
        graphView->setSelection(QPointF(-1, 0));
        graphView->setCursorPos(-1);
        graphView->clearSplitList();
        graphView->clearSilenceIntervals();
        graphView->setFrameWidth(3000);
        m_pGraphScrollView->scrollToX(0);
        if (m_pTimeRuler)
            m_pTimeRuler->setZoom(0);
    }
    m_pPlayButton->setEnabled(enabled);
    m_pVolume->setEnabled(enabled);
    updateSplitButton();
    updateRemoveButton();
    updatePopUps();
    updateZoomButtons();
    updateSplitMode();
    refreshActions();
}

// Playback stops before the player closes. The own copy's path is read from the document before
// CloseFile() releases it. m_pCurrentAudioFile is nulled before refreshActions(), so every file
// command turns off.
void ParvelloAppDelegate::closeFile()
{
    if (!m_pCurrentAudioFile)
        return;
    if (isPlaying())
        stopPlay();
    m_AudioPlayer.Close();
    setGraphEnabled(false);
    if (QWidget* panel = silencePanelWindow())
        panel->hide();
    silencePanelClosed();
    removeFileIfTemp(WStringToQString(m_pCurrentAudioFile->GetInfo()->m_sPath));
    GetSplitApp()->CloseFile(m_pCurrentAudioFile);
    m_pCurrentAudioFile = nullptr;
    window->setWindowTitle(ProductName());
    refreshActions();
}

void ParvelloAppDelegate::close()
{
    closeFile();
    graphView->setFocus();
}

bool ParvelloAppDelegate::isFileInUse(const std::wstring& path) const
{
    // The documents know only the copies; the user's file behind one is as
    // much in use as the copy.
    return GetSplitApp()->IsOpenFile(path) || m_OwnTempFiles.isCopiedUserFile(path);
}

void ParvelloAppDelegate::removeFileIfTemp(const QString& path)
{
    m_OwnTempFiles.removeFileIfTemp(path);
}

// The open document's own copy is kept here; closeFile() deletes it when that document closes.
void ParvelloAppDelegate::dropOwnCopy(const QString& path)
{
    if (m_pCurrentAudioFile && WStringToQString(m_pCurrentAudioFile->GetInfo()->m_sPath) == path)
        return;
    removeFileIfTemp(path);
}

// Requests are not counted: two show(true) calls and one show(false) call leave it hidden. The
// graph's text is hidden while busy.
void ParvelloAppDelegate::showPropgress(bool show)
{
    if (show == m_bBusy)
        return;
    m_bBusy = show;
    if (show)
        graphView->showText(false);
    // The work that follows blocks the event loop.
    updateBusyIndicator(true);
    if (!show)
        graphView->showText(true);
}

// The bar shows only when busy is asked for and no alert is up. A call that would not change its
// visibility does nothing. repaint() draws at once, where a queued update would wait for the
// blocked event loop.
void ParvelloAppDelegate::updateBusyIndicator(bool paintNow)
{
    const bool visible = m_bBusy && m_nAlertsUp == 0;
    if (visible == !m_pProgress->isHidden())
        return;
    m_pProgress->setVisible(visible);
    if (visible && paintNow)
        m_pProgress->repaint();
}

// BlockingQueuedConnection makes the calling thread wait, which keeps the captured reference to
// text valid until the alert ends.
void ParvelloAppDelegate::showAlert(const std::wstring& text)
{
    // The engine may speak from a thread of its own; the window lives here.
    if (QThread::currentThread() != thread()) {
        QMetaObject::invokeMethod(
            this, [this, &text] { showAlert(text); }, Qt::BlockingQueuedConnection);
        return;
    }
    // No busy indicator turns behind an alert: nothing goes on while it waits.
    ++m_nAlertsUp;
    updateBusyIndicator(false);
    if (m_PreviousAlert)
        m_PreviousAlert(text);
    --m_nAlertsUp;
    updateBusyIndicator(false);
}

void ParvelloAppDelegate::setSilenceMode(bool silenceMode)
{
    if (silenceMode == graphView->isSilenceMode())
        return;
    updateSplitButton();
    graphView->setSilenceMode(silenceMode);
}

// When an item has no TagNoFade data, findData() gives -1 and that pop-up shows no item.
void ParvelloAppDelegate::resetFade()
{
    m_pFadeIn->setCurrentIndex(m_pFadeIn->findData(TagNoFade));
    m_pFadeOut->setCurrentIndex(m_pFadeOut->findData(TagNoFade));
}

void ParvelloAppDelegate::changeButtonFontColor(QPushButton* button, bool enabled)
{
    // Only before 10.14: white while enabled, otherwise the disabled colour, set alike for the
    // active, inactive and disabled groups.
    if (!button || osVersion().toFloat() >= 10.14f)
        return;
    // The title keeps this colour in every state of the button.
    QPalette palette = button->palette();
    const QColor colour = enabled ? QColor(Qt::white) : ViewColours::DisabledTitle();
    for (QPalette::ColorGroup group : {QPalette::Active, QPalette::Inactive, QPalette::Disabled})
        palette.setColor(group, QPalette::ButtonText, colour);
    button->setPalette(palette);
}

// A selection dragged leftwards has a negative length, which is turned round: (5000, -2000)
// becomes (3000, 2000), and (x, 0) stays at start x with length 0.
QPointF ParvelloAppDelegate::selectedFragment() const
{
    if (!m_pCurrentAudioFile)
        return {0, 0};
    const QPointF selection = graphView->selection();
    if (selection.y() > 0)
        return selection;
    return {selection.x() + selection.y(), -selection.y()};
}

// Crop, Remove and Split depend on the selection, so their enabled states are refreshed.
void ParvelloAppDelegate::selectionChanged()
{
    refreshActions();
}
