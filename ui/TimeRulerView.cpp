/*
 * Paints the time ruler. It fills the background, asks ComputeRulerMarks for labelled major marks
 * and bare minor marks over the visible width, draws each label 4 points from the top, and strokes
 * all ticks down from the top edge. It uses the zoom and bounds last stored, since the setters do
 * not repaint.
 */
#include "ui/TimeRulerView.h"

#include "ui/ViewColours.h"
#include "ui/rules/RulerMath.h"

#include <QPaintEvent>
#include <QPainter>
#include <QPainterPath>

TimeRulerView::TimeRulerView(QWidget* parent) : QWidget(parent)
{
    setFixedHeight(kRuleThickness);
}

void TimeRulerView::setContentBounds(double scrollX, int visibleWidth)
{
    m_dScrollX = scrollX;
    m_nVisibleWidth = visibleWidth;
}

void TimeRulerView::paintEvent(QPaintEvent* event)
{
    // Returns before the background fill, so nothing at all is drawn.
    if (m_dZoom == 0)
        return;
    QPainter painter(this);
    painter.fillRect(event->rect(), ViewColours::Background());

    const RulerMarks marks = ComputeRulerMarks(m_dZoom, m_nVisibleWidth, m_dScrollX);
    // With no marks only the background shows.
    if (marks.majors.empty() && marks.minors.empty())
        return;
    QFont font = painter.font();
    font.setPixelSize(10);
    painter.setFont(font);
    painter.setPen(ViewColours::RulerText());
    const QFontMetricsF metrics(font);
    QPainterPath ticks;
    for (const RulerMajorMark& major : marks.majors) {
        // The box is one point wider than the text's advance so the last glyph is not clipped.
        const QSizeF box(metrics.horizontalAdvance(major.label) + 1, metrics.height());
        painter.drawText(QRectF(QPointF(major.labelX, 4), box), Qt::AlignLeft | Qt::AlignTop | Qt::TextSingleLine,
                         major.label);
        ticks.moveTo(major.x, 0);
        ticks.lineTo(major.x, kRulerMajorTickLength);
    }
    for (double x : marks.minors) {
        ticks.moveTo(x, 0);
        ticks.lineTo(x, kRulerMinorTickLength);
    }
    // All ticks go into one path and are stroked once, 1 point wide.
    painter.strokePath(ticks, QPen(ViewColours::RulerText(), 1.0));
}
