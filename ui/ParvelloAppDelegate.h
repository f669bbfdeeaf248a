#pragma once

#include "engine/SplitFragment.h"
#include "ui/AudioPlayer.h"
#include "ui/OwnTempFiles.h"

#include <QMetaObject>
#include <QObject>
#include <QPointF>
#include <QString>

#include <functional>
#include <list>
#include <string>
#include <vector>

class AudioFile;
class GraphScrollView;
class GraphView;
class IProgress;
class InputGuard;
class QAction;
class QComboBox;
class QLabel;
class QLineEdit;
class QMainWindow;
class QMenu;
class QProgressBar;
class QPushButton;
class QRegularExpressionValidator;
class QSlider;
class QTimer;
class QWidget;
class RateController;
class SilencePanelController;
class TimeFormatter;
class TimeRulerView;

// The controller of the single main window: it builds the window, holds
// its controls, the open document and the state of the commands, and is the
// target of the menus, buttons, slider and pop-ups.
//
// One class, its methods in one source file per concern:
//   ParvelloAppDelegate.cpp             start-up, window, menus and validation, closing
//   ParvelloAppDelegate_Window.cpp      the window's widgets and menus
//   ParvelloAppDelegate_Open.cpp        opening a file and zoom
//   ParvelloAppDelegate_Play.cpp        playback
//   ParvelloAppDelegate_SplitModes.cpp  split modes and the silence panel
//   ParvelloAppDelegate_Split.cpp       splitting into parts
//   ParvelloAppDelegate_Fade.cpp        fades and the control states
//   ParvelloAppDelegate_Crop.cpp        crop and remove
//   ParvelloAppDelegate_Cue.cpp         CUE sheets
class ParvelloAppDelegate : public QObject {
    Q_OBJECT

public:
    // Menu and pop-up item tags (QAction::data(), QComboBox item data).
    enum Tag {
        TagClose = 1000,
        TagSplit = 1001,
        TagCrop = 1002,
        TagRemove = 1003,
        TagRemoveAllCutLines = 1004,
        TagZoomIn = 1005,
        TagZoomOut = 1006,
        TagPlay = 1007,
        TagSplitBySilence = 1100,
        TagSplitByTime = 1101,
        TagSplitBySize = 1102,
        TagSplitByCount = 1103,
        TagNoFade = 1110,
        TagFade1s = 1111,
        TagFade10s = 1120,
        TagAddSplit = 1200,
        TagRemoveAllSplits = 1201,
    };

    // Builds the window and brings it to its initial state (hidden).
    explicit ParvelloAppDelegate(QObject* parent = nullptr);
    ~ParvelloAppDelegate() override;
    ParvelloAppDelegate(const ParvelloAppDelegate&) = delete;
    ParvelloAppDelegate& operator=(const ParvelloAppDelegate&) = delete;

    // Shows the window and runs the start-up once the event loop runs.
    void launch();
    // Start-up: engine, formatters, ruler, observers. Runs once.
    void didFinishLaunching();
    // Quitting: removes the observers and closes the file. Runs once.
    void terminate();

    QMainWindow* getWindow() const { return window; }
    GraphView* getGraphView() const { return graphView; }
    GraphScrollView* getGraphScrollView() const { return m_pGraphScrollView; }
    TimeRulerView* getTimeRuler() const { return m_pTimeRuler; }
    AudioFile* currentAudioFile() const { return m_pCurrentAudioFile; }
    QProgressBar* getProgress() const { return m_pProgress; }
    QPushButton* getPlayButton() const { return m_pPlayButton; }
    QWidget* getBackView() const { return m_pBackView; }
    RateController* getRateController() const { return rateController; }
    QSlider* getVolume() const { return m_pVolume; }
    QPushButton* getZoomInButton() const { return m_pZoomIn; }
    QPushButton* getZoomOutButton() const { return m_pZoomOut; }
    QPushButton* getSplitButton() const { return m_pSplitBtn; }
    QPushButton* getRemoveButton() const { return m_pRemoveBtn; }
    QComboBox* getSplitMode() const { return m_pSplitMode; }
    QComboBox* getFadeIn() const { return m_pFadeIn; }
    QComboBox* getFadeOut() const { return m_pFadeOut; }
    QLineEdit* getSplitField() const { return m_SplitField; }
    QLabel* getSplitFieldLabel() const { return m_SplitFieldLabel; }
    QMenu* getContextMenu() const { return m_pContextMenu; }
    SilencePanelController* getSilencePanel() const { return m_pSilencePanelController; }
    // Every command item of the main menu.
    const std::vector<QAction*>& menuActions() const { return m_MenuActions; }
    // The main menu's item with this tag; null when none.
    QAction* actionWithTag(int tag) const;
    QString srcCueFolder() const { return m_sSrcCueFolder; }
    void setSrcCueFolder(const QString& folder) { m_sSrcCueFolder = folder; }

    // Validation of one item; runs over all items in refreshActions().
    bool validateMenuItem(QAction* item);
    // Qt has no menu validation: enabled states are refreshed before a menu
    // shows, before a shortcut is matched and after each state change.
    void refreshActions();

    // Closing the main window: empties it when a file is open (and keeps
    // it), else quits. Answers whether the window may close.
    bool windowShouldClose(QWidget* sender);
    // How quitting is asked for (leaving the event loop unless replaced).
    void setQuitHandler(std::function<void()> handler) { m_QuitHandler = std::move(handler); }

    void closeFile();
    // Deletes the file only when it is one of the application's own copies
    // in the temporary folder (a long-path copy, a crop or remove result);
    // a user's file is never deleted, wherever it lies.
    void removeFileIfTemp(const QString& path);
    // The application's own files in the temporary folder.
    OwnTempFiles& ownTempFiles() { return m_OwnTempFiles; }
    // The path names an open file, or a user's file that is open through
    // one of the application's copies.
    bool isFileInUse(const std::wstring& path) const;

    void setGraphEnabled(bool enabled);
    bool graphEnabled() const;
    // Shows or hides the progress indicator; requests are not counted.
    void showPropgress(bool show);
    // An alert over the window: the busy indicator hides while it is up.
    void showAlert(const std::wstring& text);
    void setSilenceMode(bool silenceMode);
    void resetFade();
    void changeButtonFontColor(QPushButton* button, bool enabled);
    // The selection as (start ms, non-negative length ms); (0, 0) without a file.
    QPointF selectedFragment() const;
    void selectionChanged();

    // Opening and zoom.
    bool openFile(const QString& path, IProgress* progress);
    QString protectPathLength(const QString& path);
    bool initNewGraphCtrlr(AudioFile* document);
    // The engine is opening a file: the window repaints, takes no input.
    bool isOpening() const { return m_bOpening; }
    void switchToOpenFile(AudioFile* document);
    void prepareDataForDrawing();
    double currentZoom() const;
    void updateZoomButtons();

    // Playback (ParvelloAppDelegate_Play.cpp).
    bool isPlaying() const;
    // Loads the current document's file into the player, which keeps it
    // until the document closes; false when it cannot be played.
    bool loadPlayer();
    void stopPlay();
    void cursorPosChanged();
    double multiplierForPosition(int ms) const;
    // The 0.1 s tick while playing.
    void cursorTimerFire();

    // Split modes (ParvelloAppDelegate_SplitModes.cpp).
    void detectSilence();
    void silenceDetectionSettingsChanged();
    void silencePanelClosed();
    void windowBecomeKey();

    // Fades and control states (ParvelloAppDelegate_Fade.cpp).
    int fadeInDuration() const;
    int fadeOutDuration() const;
    void updateSplitButton();
    void updateRemoveButton();
    void updatePopUps();
    void updateSplitMode();

    // CUE sheets (ParvelloAppDelegate_Cue.cpp).
    bool openCue(const QString& path);

    // Splitting into parts (ParvelloAppDelegate_Split.cpp). The part lists
    // of the cut lines and of the silences (silence mode only).
    // Parts that a save would write no audio for (they hold no frame's
    // start) are left out of both.
    std::vector<SplitFragment> buildSplitFragments() const;
    std::vector<SplitFragment> buildSilenceFragments() const;
    // The engine's answer whether a range of the open document holds audio.
    std::function<bool(const SplitFragment&)> partHoldsAudio() const;
    const std::wstring& resultsFolder() const { return m_sResultsFolder; }

    // Crop and remove (ParvelloAppDelegate_Crop.cpp): each writes the result
    // to the path and opens it; false after a failure (with its alert) or
    // when there is nothing to write.
    bool cropToFile(const std::wstring& target);
    bool removeToFile(const std::wstring& target);

public slots:
    // Menu, button, slider and pop-up actions.
    void onOpenFiles();
    void close();
    void zoomIn();
    void zoomOut();
    void play();
    void volumeChanged();
    void splitCrop();
    void remove();
    void removeAllCutLines();
    void splitModeChanged();
    void menuSplitModeChanged(QAction* item);
    void textDidChange();
    void recalcFadeEffects();
    void onWebsite();

signals:
    // The main window became the active window.
    void mainWindowBecameKey();

protected:
    bool eventFilter(QObject* watched, QEvent* event) override;

private:
    // SplitApp::OpenFile with the window kept alive (ParvelloAppDelegate_Open.cpp).
    AudioFile* openInEngine(const std::wstring& path, IProgress* progress);
    // Splitting (ParvelloAppDelegate_Split.cpp).
    void onSplit();
    void folderPanelDidEnd(int code, const QString& folder);
    void splitToFolder(const QString& folder, bool checkReplace);
    void splitBySilenceToFolder(const QString& folder, bool checkReplace);
    // The common end of the two: a list that holds nothing is said, not
    // passed over.
    void splitListToFolder(const std::vector<SplitFragment>& parts, const QString& folder, bool checkReplace);
    // Names the parts, asks once whether existing files may be replaced
    // (then returns, keeping the list), saves them and applies their fades.
    void splitFragments(const std::vector<SplitFragment>& parts, const QString& folder, bool checkReplace);
    void showReplaceDialog();
    void replaceAlertDidEnd(int code);

    // Crop and remove (ParvelloAppDelegate_Crop.cpp).
    void onCrop();
    // The save sheet of crop and remove, proposing the open file's name and
    // type; `didEnd` gets the answer.
    void showSaveSheet(std::function<void(int code, const QString& path)> didEnd);
    void didEndSaveSheet(int code, const QString& path);
    void didEndRemoveSaveSheet(int code, const QString& path);
    bool removeSilenceToFile(const std::wstring& target);
    bool removeSelectionToFile(const std::wstring& target);
    // What a remove keeps of the document (the stretches outside the
    // selection, or outside every silence in silence mode), and whether that
    // holds a whole frame.
    std::vector<SplitFragment> keptByRemove() const;
    bool removeLeavesAudio(const std::vector<SplitFragment>& kept) const;
    // Writes the kept stretches aside, without touching the open document,
    // puts them over the target (a failed copy shows `copyFailed`) and opens
    // the result.
    bool saveRemoveResult(const std::vector<SplitFragment>& kept, const std::wstring& target,
                          const wchar_t* copyFailed);
    // The end of crop and remove, once the result is in place: the result
    // becomes the user's file, the document is closed (deleting the own copy
    // it was opened from, unless that is now the result), the result aside
    // is deleted, and the result is opened.
    bool openResult(const std::wstring& temp, const std::wstring& result);

    // Shows the busy indicator when it is asked for and no alert is up;
    // `paintNow` draws it at once, for work that blocks the event loop.
    void updateBusyIndicator(bool paintNow);

    // Deletes an own copy that did not become the open document.
    void dropOwnCopy(const QString& path);

    // CUE sheets (ParvelloAppDelegate_Cue.cpp): the chooser for a track's
    // missing audio file; empty when the user gives none.
    QString getCueAudioFilePath(const QString& folder, const QString& name);

    // The window's widgets and menus (ParvelloAppDelegate_Window.cpp).
    void buildWindow();
    void buildMenus();
    QAction* addCommand(QMenu* menu, const QString& title, int tag);
    // Initial control state, once the window exists.
    void awakeFromNib();
    // The silence panel's window (null until the panel exists), and how its
    // closing is observed (ParvelloAppDelegate_SplitModes.cpp).
    QWidget* silencePanelWindow() const;
    QMetaObject::Connection observeSilencePanelClosing();
    void buildSilencePanel();
    // Cut lines from the split field's value (ParvelloAppDelegate_SplitModes.cpp).
    void splitByTime(const QString& text);
    void splitBySize(double megabytes);
    void splitByCount(int parts);
    void addSplitLines(const std::vector<int>& positions);
    // Puts the time mask, or the number validator with that many integer
    // digits (0: as they are), on the split field.
    void useTimeFormatter();
    void useNumberFormatter(int integerDigits);
    void requestQuit();

    QMainWindow* window = nullptr;
    GraphView* graphView = nullptr;
    GraphScrollView* m_pGraphScrollView = nullptr;
    QSlider* m_pVolume = nullptr;
    QPushButton* m_pPlayButton = nullptr;
    QProgressBar* m_pProgress = nullptr;
    SilencePanelController* m_pSilencePanelController = nullptr;
    QComboBox* m_pFadeIn = nullptr;
    QComboBox* m_pFadeOut = nullptr;
    QLineEdit* m_SplitField = nullptr;
    QLabel* m_SplitFieldLabel = nullptr;
    QComboBox* m_pSplitMode = nullptr;
    QPushButton* m_pSplitBtn = nullptr;
    QPushButton* m_pRemoveBtn = nullptr;
    QPushButton* m_pZoomIn = nullptr;
    QPushButton* m_pZoomOut = nullptr;
    TimeRulerView* m_pTimeRuler = nullptr;
    RateController* rateController = nullptr;
    QAction* m_pSplitByCountItem = nullptr;
    QAction* m_pSplitBySizeItem = nullptr;
    QAction* m_pSplitByTimeItem = nullptr;
    QAction* m_pSplitBySilenceItem = nullptr;
    AudioFile* m_pCurrentAudioFile = nullptr;
    AudioPlayer m_AudioPlayer;
    QTimer* cursorTimer = nullptr;
    std::wstring m_sResultsFolder;
    TimeFormatter* m_pFormatter = nullptr;
    QRegularExpressionValidator* m_pNumberFormater = nullptr;
    std::list<SplitFragment> m_SplitFragments;
    bool m_bCheckPlayPosition = false;
    bool m_bOpening = false;
    // Drops the user's input while a file opens.
    InputGuard* m_pInputGuard = nullptr;
    // The busy indicator is asked for; it hides while an alert is up.
    bool m_bBusy = false;
    int m_nAlertsUp = 0;
    // The alert handler that was installed before this window's.
    std::function<void(const std::wstring&)> m_PreviousAlert;
    QString m_sSrcCueFolder;

    // The central widget: the window background with its panel bands.
    QWidget* m_pBackView = nullptr;
    QMenu* m_pContextMenu = nullptr;
    std::vector<QMenu*> m_Menus;
    std::vector<QAction*> m_MenuActions;
    OwnTempFiles m_OwnTempFiles;
    // The three observers of start-up.
    QMetaObject::Connection m_SplitFieldObserver;
    QMetaObject::Connection m_KeyWindowObserver;
    QMetaObject::Connection m_SilencePanelObserver;
    bool m_bLaunched = false;
    bool m_bTerminated = false;
    std::function<void()> m_QuitHandler;
};
