#pragma once

#include "engine/GraphSample.h"
#include "ui/Split.h"

#include <QPixmap>
#include <QPointF>
#include <QRectF>
#include <QWidget>

#include <functional>
#include <list>
#include <utility>
#include <vector>

class Multiplicator;
class ParvelloAppDelegate;
class QAction;
class QMenu;
class QPainter;
class QTimer;

// The waveform of the open file: one pixel column per peak record, with the
// selection band, the envelope in two colours under the fade preview, the
// blinking cursor, the cut lines or silence intervals, the hint and the
// mouse time label. Without a file only "Drop Audio File Here".
//
// Geometry is kept as on a bottom-left origin with y upwards (see
// ViewGeometry.h); paintEvent flips once. Drawing lives in GraphView.cpp,
// the mouse, selection and cut lines in GraphView_Mouse.cpp, the silence
// intervals in GraphView_Silence.cpp.
class GraphView : public QWidget {
    Q_OBJECT

public:
    using SilenceInterval = std::pair<int, int>; // start ms, length ms

    explicit GraphView(QWidget* parent = nullptr);
    ~GraphView() override;

    // The window controller that hears of cursor, selection and fade changes.
    void setGraphController(ParvelloAppDelegate* controller) { graphController = controller; }
    void setContextMenu(QMenu* menu) { contextMenu = menu; }
    QMenu* getContextMenu() const { return contextMenu; }

    // Columns and the zoom they were made at; redraws at once.
    void setDrawData(const std::vector<GraphSample>& data, double zoom);
    const std::vector<GraphSample>& drawData() const { return m_DrawData; }
    double zoom() const { return m_dZoom; }
    // Does not redraw.
    void setZoom(double zoom) { m_dZoom = zoom; }

    // The fade preview envelope (not owned; null for none); marks for redrawing.
    void setMultiplicator(Multiplicator* multiplicator);
    Multiplicator* multiplicator() const { return m_pMultiplicator; }

    // Whether a file is shown. This is the view's own flag: the widget keeps
    // taking input either way. Marks for redrawing.
    void setEnabled(bool enabled);
    bool enabled() const { return m_bEnabled; }

    // The texts may be drawn (off while the progress indicator shows); redraws at once.
    void showText(bool show);
    bool textShown() const { return m_bShowText; }

    int cursorPos() const { return m_nCursorPos; }
    int cursorPosPix() const;
    // Ignored while the mouse button is down in the view.
    void setCursorPos(int ms);
    // false while playing: the cursor then stays visible without a timer.
    void setCursorBlink(bool blink);
    bool cursorBlinks() const { return m_bBlinkCursor; }
    // The blink phase: the cursor is shown now.
    bool cursorPhaseShown() const { return m_bDrawCursor; }

    // x = anchor ms, y = signed length ms (0: none).
    QPointF selection() const { return m_Selection; }
    // anchor = max(0, x); length = y, or -anchor when anchor + y < 0. No redraw.
    void setSelection(const QPointF& selection);
    bool allowSelection() const { return m_SplitList.empty(); }

    // The frame width is kept as a double, as zooming halves and doubles it;
    // the widget is as wide as the next whole point.
    void setFrameWidth(double width);
    double frameWidth() const { return m_dFrameWidth; }

    // The part of the view its scroll area shows, in view x and the view's
    // height; the scroll area installs the provider. Without one: the bounds.
    void setVisibleRectProvider(std::function<QRectF()> provider);
    QRectF visibleRect() const;

    // The cut-line hint shows until "ShowHelpMsg" holds 1.
    static bool showHelpMsg();
    void hideHelpMsg();
    bool helpMsgShown() const { return m_bDrawHelpMsg; }

    // The mouse position of the time label, in view coordinates.
    QPointF timePos() const { return m_TimePos; }
    // Where the hint and the time label are drawn, in Qt coordinates; empty
    // while not drawn. The label never covers the hint: where they would
    // meet, the label stands just above it.
    QRectF helpMsgRect() const;
    QRectF timeLabelRect() const;

    // Cut lines (GraphView_Mouse.cpp).
    std::list<Split> splitList() const { return m_SplitList; }
    void clearSplitList();
    void addSplit(Split split);
    void removeSplit(int position);
    void moveSplit(int position);
    // The position of the first line whose hit area, respectively close
    // button, holds the view point; -1 when none.
    int findSplit(const QPointF& point) const;
    int findSplitByCloseBtn(const QPointF& point) const;
    bool pointInBounds(const QPointF& point) const;
    // The context menu's commands and its validation (tag 1201).
    void onAddSplit();
    void onRemoveAllSplits();
    bool validateMenuItem(QAction* item) const;

    // Silence intervals (GraphView_Silence.cpp).
    void setSilenceIntervals(const std::vector<SilenceInterval>& intervals);
    std::vector<SilenceInterval> silenceIntervals() const { return m_SilenceIntervals; }
    void clearSilenceIntervals() { m_SilenceIntervals.clear(); }
    void setSilenceMode(bool silenceMode);
    bool isSilenceMode() const { return m_bSilenceMode; }
    // The column lies strictly inside a silence.
    bool isSilence(int column) const;

    // The blink timer's tick.
    void cursorTimerFire();
    // The mouse moved to a view point without a button held (the time label).
    void mouseMoved(const QPointF& point);

protected:
    void paintEvent(QPaintEvent* event) override;
    void mousePressEvent(QMouseEvent* event) override;
    void mouseMoveEvent(QMouseEvent* event) override;
    void mouseReleaseEvent(QMouseEvent* event) override;
    void mouseDoubleClickEvent(QMouseEvent* event) override;
    void leaveEvent(QEvent* event) override;

private:
    void initMembers();
    // Redraws at once a strip of the view over the last draw's height.
    void displayStrip(double x, double width);
    QPointF viewPoint(const QPointF& qtPoint) const;
    double viewHeight() const { return height(); }

    // Layers, each given the strip being drawn over the view's height. The
    // painter is flipped (origin bottom-left) on entry and exit.
    void drawBack(QPainter& painter, const QRectF& rect);
    void drawHelpMsg(QPainter& painter, const QRectF& rect);
    // The width the hint may take before it wraps.
    int helpMsgRoom() const;
    void drawGraph(QPainter& painter, const QRectF& rect);
    void drawCursor(QPainter& painter, const QRectF& rect);
    void drawTime(QPainter& painter, const QRectF& rect);
    void drawDropFilesHere(QPainter& painter, const QRectF& rect);
    void drawSplits(QPainter& painter, const QRectF& rect);
    void drawSilenceIntervals(QPainter& painter, const QRectF& rect);
    void drawCloseSilence(QPainter& painter, const QRectF& rect);
    // An image with its lower-left corner at view point (x, y).
    void drawImage(QPainter& painter, double x, double y, const QPixmap& image);

    bool isSelection(int column) const;

    // Mouse handlers of the cut lines and silences (GraphView_Mouse.cpp).
    void mouseDown(QMouseEvent* event, int clickCount);
    void mouseDragged(QMouseEvent* event);
    void mouseUp(QMouseEvent* event);
    void doubleClick(QMouseEvent* event);
    // The context click: a right button's release or a control-click.
    void rightMouseUp(QMouseEvent* event);
    // Scrolls the scroll area just far enough to show the Qt point.
    void autoscroll(const QPointF& qtPoint);
    // Redraws the strip a selection covers, with 2 columns either side.
    void displaySelectionStrip(const QPointF& selection);

    // Silence mode's share of the mouse handlers (GraphView_Silence.cpp):
    // whether the press or drag was taken; outside silence mode never.
    bool mouseDownSilenceMode(const QPointF& point);
    bool mouseDraggedSilenceMode(const QPointF& point);
    void mouseUpSilenceMode(const QPointF& point);
    void drawSilenceInterval(QPainter& painter, const SilenceInterval& interval);

    ParvelloAppDelegate* graphController = nullptr;
    QMenu* contextMenu = nullptr;
    std::vector<GraphSample> m_DrawData;
    QPointF m_Selection{0, 0};
    QTimer* m_pCursorTimer = nullptr;
    bool m_bDrawCursor = false;
    int m_nCursorPos = -1;
    bool m_bBlinkCursor = true;
    double m_dZoom = 400;
    Multiplicator* m_pMultiplicator = nullptr;
    bool m_bEnabled = false;
    QRectF m_LastDrawRet;
    bool m_bShowText = true;
    bool m_bDrawHelpMsg = true;
    std::list<Split> m_SplitList;
    QPixmap m_pCloseImg;
    QPixmap m_pScissorsImg;
    QPixmap m_pRemoveSilence;
    QPixmap m_pCornerLeft;
    QPixmap m_pCornerRight;
    bool m_bDragingSplit = false;
    std::list<Split>::iterator m_iDragedSplit;
    std::vector<SilenceInterval> m_SilenceIntervals;
    bool m_bSilenceMode = false;
    int m_nSilenceIntervalLimitIndx = -1;
    int m_nRightClickPos = 0;
    QPointF m_TimePos{0, 0};
    bool m_bSelectingNow = false;

    double m_dFrameWidth = 0;
    std::function<QRectF()> m_VisibleRect;
};
