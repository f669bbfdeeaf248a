/*
 * Paints the window background by repeating two panel images along its width, and turns
 * file-manager and track-list drops into calls of the open routine handed in by the window
 * controller. Drag entry and drag movement share one check of the offered formats and operations.
 * The drop itself goes to performDrop, and its answer decides whether the event is accepted as a
 * copy. The progress indicator, when set, is shown only around opening a dropped URL.
 */
#include "ui/BackView.h"

#include "ui/BundleImage.h"

#include <QDragEnterEvent>
#include <QDropEvent>
#include <QMimeData>
#include <QPaintEvent>
#include <QPainter>
#include <QUrl>

#include <algorithm>
#include <utility>

// Both bands start as bundle images, and a missing one stays a null pixmap until setPanelImages
// replaces it.
BackView::BackView(QWidget* parent)
    : QWidget(parent)
    , m_pTopPanelImage(BundleImage(QStringLiteral("top_panel.png")))
    , m_pBottomPanelImage(BundleImage(QStringLiteral("bottom_panel.png")))
{
    setAcceptDrops(true);
}

void BackView::setOpenFile(std::function<bool(const QString&)> openFile)
{
    m_OpenFile = std::move(openFile);
}

void BackView::setShowProgress(std::function<void(bool)> showProgress)
{
    m_ShowProgress = std::move(showProgress);
}

void BackView::setPanelImages(const QPixmap& top, const QPixmap& bottom)
{
    m_pTopPanelImage = top;
    m_pBottomPanelImage = bottom;
    update();
}

void BackView::paintEvent(QPaintEvent* event)
{
    // Without a top image nothing is painted, not even the bottom band.
    if (m_pTopPanelImage.isNull())
        return;
    const int w = width();
    const int h = height();
    if (w <= 0)
        return;
    QPainter p(this);
    // Each image is stamped at every whole point across the width; stamps
    // that cannot reach the dirty area are left out.
    const QRect dirty = event->rect();
    auto stamp = [&](const QPixmap& image, int top) {
        const int iw = static_cast<int>(image.deviceIndependentSize().width());
        // A stamp at x covers x to x+iw-1, so the first stamp that reaches the dirty area starts
        // iw-1 points left of it: an iw of 10 and a dirty left edge of 50 start at 41.
        const int first = std::max(0, dirty.left() - iw + 1);
        const int last = std::min(w - 1, dirty.right());
        for (int x = first; x <= last; ++x)
            p.drawPixmap(x, top, image);
    };
    // A band's lower edge lies 39 points below the top edge; the other band
    // sits on the bottom edge.
    const int topHeight = static_cast<int>(m_pTopPanelImage.deviceIndependentSize().height());
    stamp(m_pTopPanelImage, 39 - topHeight);
    if (!m_pBottomPanelImage.isNull()) {
        const int bottomHeight = static_cast<int>(m_pBottomPanelImage.deviceIndependentSize().height());
        stamp(m_pBottomPanelImage, h - bottomHeight);
    }
}

namespace {

bool OffersDropTypes(const QMimeData* data)
{
    return data && (data->hasUrls() || data->hasFormat(QLatin1String(kTrackListMimeType)));
}

// Qt's copy is the copy operation; move and link have no counterpart here.
void AnswerDrag(QDragMoveEvent* event)
{
    if (!OffersDropTypes(event->mimeData())) {
        event->ignore();
        return;
    }
    OfferedDropOps offered;
    // Only the copy operation is offered to chooseDropOp; when it answers None the drag is
    // refused.
    offered.copy = event->possibleActions().testFlag(Qt::CopyAction);
    if (chooseDropOp(offered) == DropOp::None) {
        event->ignore();
        return;
    }
    event->setDropAction(Qt::CopyAction);
    event->accept();
}

} // namespace

void BackView::dragEnterEvent(QDragEnterEvent* event)
{
    AnswerDrag(event);
}

void BackView::dragMoveEvent(QDragMoveEvent* event)
{
    AnswerDrag(event);
}

void BackView::dropEvent(QDropEvent* event)
{
    if (performDrop(event->mimeData())) {
        event->setDropAction(Qt::CopyAction);
        event->accept();
    } else {
        event->ignore();
    }
}

bool BackView::performDrop(const QMimeData* data)
{
    // No data, an empty URL list and a file name that is not droppable all count as accepted drops
    // that open nothing; false comes only from an open routine that is missing or fails.
    if (!data)
        return true;
    if (data->hasUrls()) {
        const QList<QUrl> urls = data->urls();
        if (urls.isEmpty())
            return true;
        if (m_ShowProgress)
            m_ShowProgress(true);
        // Only the first URL is opened, and the rest of a multi-file drop is ignored.
        const QString path = localPathFromUrl(urls.first());
        bool result = true;
        if (!path.isEmpty() && isDroppableFileName(path))
            result = m_OpenFile ? m_OpenFile(path) : false;
        if (m_ShowProgress)
            m_ShowProgress(false);
        return result;
    }
    const QLatin1String trackList(kTrackListMimeType);
    if (data->hasFormat(trackList)) {
        // No progress indicator and no extension test here: the open
        // routine refuses what it cannot open.
        for (const QString& location : tracksFromPlist(data->data(trackList))) {
            // The first location with a local path is opened and ends the loop; a list without one
            // is accepted with nothing opened.
            const QString path = localPathFromUrl(QUrl(location));
            if (!path.isEmpty())
                return m_OpenFile ? m_OpenFile(path) : false;
        }
        return true;
    }
    return true;
}
