#pragma once

#include <QRectF>
#include <QScrollArea>

class GraphView;
class TimeRulerView;

// The scroll area around the waveform. It carries the time ruler in its
// viewport's top margin, keeps the waveform as high as the viewport and
// answers the visible part of the waveform from its scroll bar.
class GraphScrollView : public QScrollArea {
    Q_OBJECT

public:
    explicit GraphScrollView(QWidget* parent = nullptr);

    void setDocumentView(GraphView* view);
    GraphView* documentView() const { return m_pDocument; }
    // Takes the ruler as its child.
    void setHorizontalRulerView(TimeRulerView* ruler);
    TimeRulerView* horizontalRulerView() const { return m_pRuler; }
    void setRulersVisible(bool visible);
    bool rulersVisible() const { return m_bRulersVisible; }
    void setHasHorizontalScroller(bool has);
    bool hasHorizontalScroller() const;

    // The visible part of the document: x = the scroll position, the
    // viewport's width and height.
    QRectF documentVisibleRect() const;
    // The width of the document (the waveform's frame width).
    double documentWidth() const;
    void scrollToX(double x);
    double scrollX() const;

    // The focus mark around the waveform's visible part; shown while the
    // waveform has the keyboard focus.
    QWidget* focusMark() const { return m_pFocusMark; }

protected:
    void resizeEvent(QResizeEvent* event) override;
    bool viewportEvent(QEvent* event) override;
    bool eventFilter(QObject* watched, QEvent* event) override;
    // Tab onto the waveform keeps the scroll position.
    bool focusNextPrevChild(bool next) override;

private:
    void layoutRuler();
    void followViewportHeight();
    void layoutFocusMark();

    GraphView* m_pDocument = nullptr;
    TimeRulerView* m_pRuler = nullptr;
    bool m_bRulersVisible = false;
    QWidget* m_pFocusMark = nullptr;
};
