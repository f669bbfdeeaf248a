/*
 * Silence mode of the waveform view: a list of silences, each a start and a length in ms, that the
 * user draws, resizes and closes with the mouse. The shared mouse handlers call in here first. A
 * press on an edge starts an edge drag, and a press elsewhere falls through to the ordinary
 * selection. The release turns that selection into a new silence, then drops empty intervals and
 * merges the rest. Switching mode clears the list of the other mode.
 */
#include "ui/GraphView.h"

#include "ui/ParvelloAppDelegate.h"
#include "ui/ViewColours.h"
#include "ui/ViewGeometry.h"
#include "ui/rules/SelectionRules.h"
#include "ui/rules/SilenceIntervals.h"

#include <QPainter>

#include <algorithm>
#include <cmath>

void GraphView::setSilenceIntervals(const std::vector<SilenceInterval>& intervals)
{
    m_SilenceIntervals = intervals;
    // Any interval may have changed, so the whole view is redrawn.
    update();
}

void GraphView::setSilenceMode(bool silenceMode)
{
    if (silenceMode == m_bSilenceMode)
        return;
    m_bSilenceMode = silenceMode;
    // Normalized turns the anchor -1 into 0 with length 0, so no selection is carried from one
    // mode into the other.
    setSelection(QPointF(-1, 0));
    if (silenceMode)
        clearSplitList();
    else
        clearSilenceIntervals();
    update();
}

bool GraphView::isSilence(int column) const
{
    return SilenceIntervals::IsSilence(m_SilenceIntervals, column, m_dZoom);
}

bool GraphView::mouseDownSilenceMode(const QPointF& point)
{
    if (!m_bSilenceMode)
        return false;
    const SilenceInterval closed = SilenceIntervals::FindByCloseButton(m_SilenceIntervals, point, m_dZoom, height());
    if (closed.first != -1 && closed.second != -1) {
        // The press goes on to start a selection, which the release finds
        // empty: a click on a close button adds nothing.
        SilenceIntervals::Remove(m_SilenceIntervals, closed);
        update();
        return false;
    }
    // The index counts two edges per interval (the drag takes edge / 2 as the interval), or is -1.
    // It stays set until the release, so every move of the drag shifts the same edge.
    m_nSilenceIntervalLimitIndx = SilenceIntervals::EdgeAt(m_SilenceIntervals, point, m_dZoom, height());
    return m_nSilenceIntervalLimitIndx != -1;
}

bool GraphView::mouseDraggedSilenceMode(const QPointF& point)
{
    if (!m_bSilenceMode || m_nSilenceIntervalLimitIndx == -1)
        return false;
    const int edge = m_nSilenceIntervalLimitIndx;
    // The interval may be gone by now. The drag is still taken, so no selection starts, but
    // nothing moves.
    if (static_cast<size_t>(edge / 2) >= m_SilenceIntervals.size())
        return true;
    const int t = PointToMs(point.x(), m_dZoom);
    // The strip spans old and new edge columns with 15 either side for the corner images. At zoom
    // 400, an edge moved from 4000 to 6000 ms gives columns 10 and 15, so the strip starts at -5
    // and is 35 wide.
    const double tp = t / m_dZoom;
    const double oldEdge = SilenceIntervals::EdgePosition(m_SilenceIntervals, edge) / m_dZoom;
    SilenceIntervals::MoveEdge(m_SilenceIntervals, edge, t);
    displayStrip(std::trunc(std::min(oldEdge, tp)) - 15, std::trunc(std::fabs(tp - oldEdge)) + 30);
    return true;
}

void GraphView::mouseUpSilenceMode(const QPointF&)
{
    if (!m_bSilenceMode)
        return;
    m_nSilenceIntervalLimitIndx = -1;
    // A selection long enough to keep becomes a silence, with its length taken as the absolute
    // value of the signed length.
    if (!SelectionRules::TooShortToKeep(m_Selection, m_dZoom))
        SilenceIntervals::Add(m_SilenceIntervals, {static_cast<int>(SelectionRules::RangeStart(m_Selection)),
                                                   static_cast<int>(std::fabs(m_Selection.y()))});
    // The selection is cleared either way: in silence mode it only previews the silence being
    // drawn.
    m_Selection.setY(0);
    // Empty intervals go before the merge, so that the merge never sees them.
    SilenceIntervals::RemoveEmpty(m_SilenceIntervals);
    SilenceIntervals::Merge(m_SilenceIntervals);
    if (graphController)
        graphController->recalcFadeEffects();
    update();
}

void GraphView::drawSilenceIntervals(QPainter& painter, const QRectF&)
{
    // Nothing is stored and no drag is under way.
    if (m_SilenceIntervals.empty() && m_Selection.y() == 0)
        return;
    for (const SilenceInterval& interval : m_SilenceIntervals)
        drawSilenceInterval(painter, interval);
    // A drag shows the silence it will add, with its handles.
    if (m_Selection.y() != 0)
        drawSilenceInterval(painter, {static_cast<int>(SelectionRules::RangeStart(m_Selection)),
                                      static_cast<int>(std::fabs(m_Selection.y()))});
}

void GraphView::drawSilenceInterval(QPainter& painter, const SilenceInterval& interval)
{
    const QRectF fill = SilenceIntervals::FillRect(interval, m_dZoom, height());
    const double a = fill.x();
    const double w = fill.width();
    // An interval that Inside places within the stored ones, one with negative width, or one
    // wholly left of 0 is not filled.
    if (SilenceIntervals::Inside(m_SilenceIntervals, interval) || w < 0 || (a < 0 && a + w < 0))
        return;
    painter.fillRect(fill, ViewColours::Selection());
    // The corners sit 9 points below the top, the left one 6 points before the fill and the right
    // one at its end.
    drawImage(painter, a - 6, height() - 9, m_pCornerLeft);
    drawImage(painter, a + w, height() - 9, m_pCornerRight);
}

void GraphView::drawCloseSilence(QPainter& painter, const QRectF&)
{
    // Nested silences too: their buttons stay until the next merge.
    for (const SilenceInterval& interval : m_SilenceIntervals) {
        const QRectF button = SilenceIntervals::CloseRect(interval, m_dZoom, height());
        drawImage(painter, button.x(), button.y(), m_pRemoveSilence);
    }
}
