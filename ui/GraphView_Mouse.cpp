#include "ui/GraphView.h"

#include "ui/ParvelloAppDelegate.h"
#include "ui/ViewGeometry.h"
#include "ui/rules/CutLines.h"
#include "ui/rules/SelectionRules.h"

#include <QAction>
#include <QMenu>
#include <QMouseEvent>
#include <QPainter>
#include <QPainterPath>
#include <QScrollArea>

#include <algorithm>
#include <cmath>
#include <cstdlib>

void GraphView::mousePressEvent(QMouseEvent* event)
{
    // The context click is the right button's release; other buttons do
    // nothing here.
    if (event->button() == Qt::LeftButton)
        mouseDown(event, 1);
}

void GraphView::mouseDoubleClickEvent(QMouseEvent* event)
{
    // Qt delivers the second press of a double-click here, in place of a
    // press: it is the press with a click count of 2.
    if (event->button() == Qt::LeftButton)
        mouseDown(event, 2);
}

void GraphView::mouseMoveEvent(QMouseEvent* event)
{
    // Mouse tracking brings moves without a button too; only a held left
    // button drags.
    if (event->buttons() & Qt::LeftButton) {
        mouseDragged(event);
        return;
    }
    const QPointF p = viewPoint(event->position());
    mouseMoved(p);
    // Qt has no cursor rectangles: the resize cursor follows the lines'
    // hit areas as the pointer moves.
    setCursor(m_bEnabled && findSplit(p) != -1 ? Qt::SizeHorCursor : Qt::ArrowCursor);
}

void GraphView::mouseReleaseEvent(QMouseEvent* event)
{
    if (event->button() == Qt::LeftButton)
        mouseUp(event);
    else if (event->button() == Qt::RightButton)
        rightMouseUp(event);
}

void GraphView::mouseDown(QMouseEvent* event, int clickCount)
{
    if (!m_bEnabled)
        return;
    const QPointF oldSelection = m_Selection;
    const QPointF p = viewPoint(event->position());
    if (!pointInBounds(p))
        return;
    if (event->modifiers() & Qt::ControlModifier) {
        rightMouseUp(event);
        return;
    }
    if (m_bSilenceMode) {
        if (mouseDownSilenceMode(p))
            return;
    } else {
        // The press goes on after a close button: a line still under the
        // point is dragged, else a selection starts.
        const int closed = findSplitByCloseBtn(p);
        if (closed != -1)
            removeSplit(closed);
        if (clickCount == 2) {
            doubleClick(event);
            return;
        }
        const int hit = findSplit(p);
        if (hit != -1) {
            m_iDragedSplit = CutLines::FirstAt(m_SplitList, hit);
            m_bDragingSplit = m_iDragedSplit != m_SplitList.end();
            return;
        }
    }
    m_bSelectingNow = true;
    m_Selection = SelectionRules::Started(p.x(), m_dZoom);
    const int oldColumn = cursorPosPix();
    m_nCursorPos = PointToMs(p.x(), m_dZoom); // not setCursorPos: that waits while selecting
    displaySelectionStrip(oldSelection);
    displayStrip(oldColumn - 1, 3);
    displayStrip(cursorPosPix() - 1, 3);
    if (graphController) {
        graphController->cursorPosChanged();
        graphController->selectionChanged();
    }
}

void GraphView::mouseDragged(QMouseEvent* event)
{
    if (!m_bEnabled)
        return;
    if (allowSelection() || m_bDragingSplit)
        autoscroll(event->position());
    const QPointF p = viewPoint(event->position());
    const QRectF visible = visibleRect();
    const double x = std::clamp(p.x(), visible.x(), visible.x() + visible.width());
    if (m_bSilenceMode) {
        if (mouseDraggedSilenceMode(QPointF(x, p.y())))
            return;
    } else if (m_bDragingSplit) {
        moveSplit(PointToMs(x, m_dZoom));
        return;
    }
    if (!m_SplitList.empty())
        return;
    m_Selection = SelectionRules::Dragged(m_Selection, x, m_dZoom);
    const int oldColumn = cursorPosPix();
    m_nCursorPos = PointToMs(x, m_dZoom);
    const int newColumn = cursorPosPix();
    displayStrip(std::min(oldColumn, newColumn) - 8, std::abs(newColumn - oldColumn) + 16);
    if (graphController)
        graphController->selectionChanged();
}

void GraphView::mouseUp(QMouseEvent* event)
{
    m_bSelectingNow = false;
    if (!m_bEnabled)
        return;
    const QPointF p = viewPoint(event->position());
    if (m_bSilenceMode) {
        mouseUpSilenceMode(p);
        return;
    }
    m_bDragingSplit = false;
    if (findSplit(p) == -1)
        setCursor(Qt::ArrowCursor);
    if (SelectionRules::TooShortToKeep(m_Selection, m_dZoom)) {
        const QPointF old = m_Selection;
        m_Selection.setY(0);
        displaySelectionStrip(old);
    }
    if (graphController)
        graphController->recalcFadeEffects();
}

void GraphView::doubleClick(QMouseEvent* event)
{
    const QPointF p = viewPoint(event->position());
    Split line;
    line.m_nPosition = PointToMs(p.x(), m_dZoom);
    // A line at 0 would never be drawn or hit, yet it would stop every
    // selection; the context menu refuses it too.
    if (line.m_nPosition <= 0)
        return;
    addSplit(line);
    setCursor(Qt::SizeHorCursor);
    displayStrip(std::trunc(p.x()) - 6, 12);
    if (graphController)
        graphController->recalcFadeEffects();
    if (m_bDrawHelpMsg) {
        hideHelpMsg();
        update();
    }
}

void GraphView::rightMouseUp(QMouseEvent* event)
{
    if (!m_bEnabled)
        return;
    const QPointF p = viewPoint(event->position());
    if (!pointInBounds(p))
        return;
    m_nRightClickPos = PointToMs(p.x(), m_dZoom);
    if (contextMenu)
        contextMenu->popup(event->globalPosition().toPoint());
}

void GraphView::autoscroll(const QPointF& qtPoint)
{
    // The view is the scroll area's widget, inside its viewport.
    QWidget* viewport = parentWidget();
    auto* area = viewport ? qobject_cast<QScrollArea*>(viewport->parentWidget()) : nullptr;
    if (area)
        area->ensureVisible(static_cast<int>(qtPoint.x()), static_cast<int>(qtPoint.y()), 0, 0);
}

void GraphView::displaySelectionStrip(const QPointF& selection)
{
    const double anchor = selection.x();
    const double length = selection.y();
    if (length > 0)
        displayStrip(std::trunc(anchor / m_dZoom) - 2, std::trunc(length / m_dZoom) + 4);
    else if (length < 0)
        displayStrip(std::trunc((anchor + length) / m_dZoom) - 2, std::trunc(-length / m_dZoom) + 4);
}

void GraphView::setSelection(const QPointF& selection)
{
    m_Selection = SelectionRules::Normalized(selection);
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
    const QPointF old = m_Selection;
    setSelection(QPointF(-1, 0));
    displayStrip(std::trunc(SelectionRules::RangeStart(old) / m_dZoom) - 2,
                 std::trunc(std::fabs(old.y()) / m_dZoom) + 4);
}

void GraphView::removeSplit(int position)
{
    if (m_bDragingSplit && m_iDragedSplit->m_nPosition == position)
        m_bDragingSplit = false;
    CutLines::RemoveAt(m_SplitList, position);
    displayStrip(MsToColumn(position, m_dZoom) - 6, 12);
}

void GraphView::moveSplit(int position)
{
    if (position <= 0 || !m_bDragingSplit)
        return;
    const int oldColumn = MsToColumn(m_iDragedSplit->m_nPosition, m_dZoom);
    const int newColumn = MsToColumn(position, m_dZoom);
    // Only the place changes: a line from a CUE sheet keeps its track's texts.
    m_iDragedSplit->m_nPosition = position;
    displayStrip(std::min(oldColumn, newColumn) - 6, std::abs(newColumn - oldColumn) + 12);
}

int GraphView::findSplit(const QPointF& point) const
{
    return CutLines::Find(m_SplitList, point, m_dZoom, height());
}

int GraphView::findSplitByCloseBtn(const QPointF& point) const
{
    return CutLines::FindByCloseButton(m_SplitList, point, m_dZoom, height());
}

void GraphView::onAddSplit()
{
    if (m_nRightClickPos <= 0 || m_bSilenceMode)
        return;
    Split line;
    line.m_nPosition = m_nRightClickPos;
    addSplit(line);
    displayStrip(MsToColumn(m_nRightClickPos, m_dZoom) - 6, 12);
    if (graphController)
        graphController->recalcFadeEffects();
}

void GraphView::onRemoveAllSplits()
{
    clearSplitList();
    if (graphController)
        graphController->recalcFadeEffects();
    update();
}

bool GraphView::validateMenuItem(QAction* item) const
{
    if (!item)
        return true;
    // In silence mode a cut line is never drawn, yet it would stop new
    // silences from being drawn: neither command applies there.
    switch (item->data().toInt()) {
    case ParvelloAppDelegate::TagAddSplit: return !m_bSilenceMode;
    case ParvelloAppDelegate::TagRemoveAllSplits: return !m_bSilenceMode && !m_SplitList.empty();
    default: return true;
    }
}

void GraphView::drawSplits(QPainter& painter, const QRectF& rect)
{
    if (m_SplitList.empty())
        return;
    const double h = height();
    painter.save();
    painter.setRenderHint(QPainter::Antialiasing, false);
    QPen pen(Qt::white, 1);
    pen.setDashPattern({5, 2});
    pen.setDashOffset(0);
    painter.setPen(pen);
    for (const Split& line : m_SplitList) {
        if (line.m_nPosition == 0)
            continue;
        const int c = MsToColumn(line.m_nPosition, m_dZoom);
        // Beyond the strip nothing of the line (11 wide at most) shows.
        if (c + 6 < rect.x() || c - 6 > rect.x() + rect.width())
            continue;
        const double x = c + 0.5;
        QPainterPath path;
        path.moveTo(x, 7);
        path.lineTo(x, h - 12);
        path.moveTo(x, h - 2);
        path.lineTo(x, h);
        painter.drawPath(path);
        drawImage(painter, c - 5, h - 12, m_pCloseImg);
        drawImage(painter, c - 4, 0, m_pScissorsImg);
    }
    painter.restore();
}
