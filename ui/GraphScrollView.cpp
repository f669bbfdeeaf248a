/*
 * Wraps the waveform in a scroll area, places the time ruler as a child in the viewport's top
 * margin, and lays a mouse-transparent overlay widget over the viewport to draw the focus mark.
 * Each change that can move or resize the viewport (a resize of the area or the viewport, ruler
 * visibility, scroller policy) calls followViewportHeight and then layoutRuler, which also
 * repositions the overlay. The waveform asks for its visible rectangle through a callback set in
 * setDocumentView. eventFilter watches both the overlay, to paint it, and the waveform, to show or
 * hide the overlay on focus changes.
 */
#include "ui/GraphScrollView.h"

#include "ui/FocusMarkStyle.h"
#include "ui/GraphView.h"
#include "ui/TimeRulerView.h"
#include "ui/ViewColours.h"

#include <QEvent>
#include <QPainter>
#include <QScrollBar>

GraphScrollView::GraphScrollView(QWidget* parent) : QScrollArea(parent)
{
    setFrameShape(QFrame::NoFrame);
    // The waveform keeps its own width, its frame width; only its height is changed here, by
    // followViewportHeight.
    setWidgetResizable(false);
    setAlignment(Qt::AlignLeft | Qt::AlignTop);
    setVerticalScrollBarPolicy(Qt::ScrollBarAlwaysOff);
    setHorizontalScrollBarPolicy(Qt::ScrollBarAlwaysOff);
    QPalette background = viewport()->palette();
    background.setColor(QPalette::Window, ViewColours::ScrollBackground());
    viewport()->setPalette(background);
    viewport()->setAutoFillBackground(true);
    // Scrolling shifts the ruler's content, so it is laid out again on every scroll value.
    connect(horizontalScrollBar(), &QScrollBar::valueChanged, this, [this] { layoutRuler(); });
    // The waveform takes the focus, not the area around it (it scrolls with
    // the arrow keys all the same: they reach it from the waveform).
    setFocusPolicy(Qt::NoFocus);
    // A child of the scroll area itself, placed over the viewport by layoutFocusMark, so it does
    // not scroll with the waveform.
    m_pFocusMark = new QWidget(this);
    m_pFocusMark->setAttribute(Qt::WA_TransparentForMouseEvents);
    // The overlay has no paint code of its own; eventFilter paints it.
    m_pFocusMark->installEventFilter(this);
    m_pFocusMark->hide();
}

void GraphScrollView::setDocumentView(GraphView* view)
{
    m_pDocument = view;
    setWidget(view);
    view->installEventFilter(this);
    // The view asks on each use, so the answer follows the current scroll position and viewport
    // size.
    view->setVisibleRectProvider([this] { return documentVisibleRect(); });
    followViewportHeight();
}

void GraphScrollView::setHorizontalRulerView(TimeRulerView* ruler)
{
    m_pRuler = ruler;
    ruler->setParent(this);
    ruler->setVisible(m_bRulersVisible);
    layoutRuler();
}

void GraphScrollView::setRulersVisible(bool visible)
{
    m_bRulersVisible = visible;
    // The top margin is the room the ruler takes above the viewport; without a ruler no margin is
    // kept even when visible.
    setViewportMargins(0, visible && m_pRuler ? TimeRulerView::kRuleThickness : 0, 0, 0);
    if (m_pRuler)
        m_pRuler->setVisible(visible);
    followViewportHeight();
    layoutRuler();
}

void GraphScrollView::setHasHorizontalScroller(bool has)
{
    setHorizontalScrollBarPolicy(has ? Qt::ScrollBarAlwaysOn : Qt::ScrollBarAlwaysOff);
    followViewportHeight();
    layoutRuler();
}

bool GraphScrollView::hasHorizontalScroller() const
{
    return horizontalScrollBarPolicy() != Qt::ScrollBarAlwaysOff;
}

QRectF GraphScrollView::documentVisibleRect() const
{
    // x is the scroll bar's value in waveform pixels; y is 0 because only horizontal scrolling is
    // used.
    return QRectF(horizontalScrollBar()->value(), 0, viewport()->width(), viewport()->height());
}

double GraphScrollView::documentWidth() const
{
    return m_pDocument ? m_pDocument->frameWidth() : 0;
}

void GraphScrollView::scrollToX(double x)
{
    // Truncates toward zero; the scroll bar limits the value to its range.
    horizontalScrollBar()->setValue(static_cast<int>(x));
}

double GraphScrollView::scrollX() const
{
    return horizontalScrollBar()->value();
}

void GraphScrollView::resizeEvent(QResizeEvent* event)
{
    QScrollArea::resizeEvent(event);
    followViewportHeight();
    layoutRuler();
}

bool GraphScrollView::viewportEvent(QEvent* event)
{
    if (event->type() == QEvent::Resize) {
        followViewportHeight();
        layoutRuler();
    }
    return QScrollArea::viewportEvent(event);
}

bool GraphScrollView::eventFilter(QObject* watched, QEvent* event)
{
    if (watched == m_pFocusMark && event->type() == QEvent::Paint) {
        QPainter painter(m_pFocusMark);
        DrawFocusMark(painter, QRectF(m_pFocusMark->rect()));
        // Returning true keeps the overlay from any further painting of this event.
        return true;
    }
    if (watched == m_pDocument && (event->type() == QEvent::FocusIn || event->type() == QEvent::FocusOut)) {
        layoutFocusMark();
        m_pFocusMark->setVisible(event->type() == QEvent::FocusIn);
        // Raised above the viewport so the mark is drawn over the waveform.
        m_pFocusMark->raise();
    }
    return QScrollArea::eventFilter(watched, event);
}

bool GraphScrollView::focusNextPrevChild(bool next)
{
    // QScrollArea would scroll the newly focused waveform's middle into view.
    return QWidget::focusNextPrevChild(next);
}

void GraphScrollView::layoutFocusMark()
{
    // The viewport's geometry is in this area's coordinates, which are also the overlay's, so the
    // two rectangles match.
    m_pFocusMark->setGeometry(viewport()->geometry());
}

void GraphScrollView::followViewportHeight()
{
    if (m_pDocument && m_pDocument->height() != viewport()->height())
        m_pDocument->resize(m_pDocument->width(), viewport()->height());
}

void GraphScrollView::layoutRuler()
{
    layoutFocusMark();
    if (!m_pRuler)
        return;
    const QRect port = viewport()->geometry();
    m_pRuler->setGeometry(port.x(), port.y() - TimeRulerView::kRuleThickness, port.width(),
                          TimeRulerView::kRuleThickness);
    // The ruler gets the scroll offset and the visible width so its ticks line up with the
    // waveform's columns.
    m_pRuler->setContentBounds(horizontalScrollBar()->value(), port.width());
    m_pRuler->update();
}
