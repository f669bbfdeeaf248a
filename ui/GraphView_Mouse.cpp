#include "ui/GraphView.h"

#include "ui/ViewGeometry.h"

#include <QMouseEvent>
#include <QPainter>

void GraphView::mousePressEvent(QMouseEvent* event)
{
    mouseDown(event, 1);
}

void GraphView::mouseDoubleClickEvent(QMouseEvent* event)
{
    mouseDown(event, 2);
}

void GraphView::mouseMoveEvent(QMouseEvent* event)
{
    if (event->buttons() & Qt::LeftButton)
        mouseDragged(event);
    else
        mouseMoved(viewPoint(event->position()));
}

void GraphView::mouseReleaseEvent(QMouseEvent* event)
{
    mouseUp(event);
}

void GraphView::mouseDown(QMouseEvent*, int) {}

void GraphView::mouseDragged(QMouseEvent*) {}

void GraphView::mouseUp(QMouseEvent*)
{
    m_bSelectingNow = false;
}

void GraphView::setSelection(const QPointF& selection)
{
    const double anchor = std::max(0.0, selection.x());
    const double length = anchor + selection.y() < 0 ? -anchor : selection.y();
    m_Selection = QPointF(anchor, length);
}

void GraphView::clearSplitList()
{
    m_SplitList.clear();
    m_bDragingSplit = false;
}

void GraphView::addSplit(Split split)
{
    if (split.m_nPosition < 0)
        return;
    m_SplitList.push_back(std::move(split));
    setSelection(QPointF(-1, 0));
    update();
}

void GraphView::removeSplit(int position)
{
    m_SplitList.remove_if([position](const Split& s) { return s.m_nPosition == position; });
    update();
}

void GraphView::moveSplit(int) {}

int GraphView::findSplit(const QPointF& point) const
{
    for (const Split& split : m_SplitList) {
        if (split.m_nPosition == 0)
            continue;
        const int column = MsToColumn(split.m_nPosition, m_dZoom);
        if (PointInRect(point, QRectF(column - 2, 0, 5, height() - 17)))
            return split.m_nPosition;
    }
    return -1;
}

int GraphView::findSplitByCloseBtn(const QPointF& point) const
{
    for (const Split& split : m_SplitList) {
        if (split.m_nPosition == 0)
            continue;
        const int column = MsToColumn(split.m_nPosition, m_dZoom);
        if (PointInRect(point, QRectF(column - 5, height() - 12, 11, 10)))
            return split.m_nPosition;
    }
    return -1;
}

void GraphView::onAddSplit() {}

void GraphView::onRemoveAllSplits() {}

bool GraphView::validateMenuItem(QAction*) const
{
    return true;
}

void GraphView::drawSplits(QPainter&, const QRectF&) {}
