#include "ui/GraphView.h"

#include "ui/ViewGeometry.h"

#include <QPainter>

void GraphView::setSilenceIntervals(const std::vector<SilenceInterval>& intervals)
{
    m_SilenceIntervals = intervals;
    update();
}

void GraphView::setSilenceMode(bool silenceMode)
{
    if (silenceMode == m_bSilenceMode)
        return;
    m_bSilenceMode = silenceMode;
    setSelection(QPointF(-1, 0));
    if (silenceMode)
        clearSplitList();
    else
        clearSilenceIntervals();
    update();
}

bool GraphView::isSilence(int column) const
{
    for (const SilenceInterval& interval : m_SilenceIntervals) {
        if (MsToColumn(interval.first, m_dZoom) < column
            && column < MsToColumn(interval.first + interval.second, m_dZoom))
            return true;
    }
    return false;
}

void GraphView::drawSilenceIntervals(QPainter&, const QRectF&) {}

void GraphView::drawCloseSilence(QPainter&, const QRectF&) {}
