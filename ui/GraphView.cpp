/*
 * Draws the waveform view in a y-up coordinate system: paintEvent flips the painter, then layers
 * background and selection, silence intervals, help message, envelope, cursor, cut lines or
 * silence close buttons and the time label, or only the drop hint while disabled. Image and text
 * drawing reset the transform and turn positions back into Qt's top-left coordinates. Partial
 * updates go through displayStrip and mouseMoved, which repaint narrow full-height strips, and the
 * blink timer toggles the cursor every 500 ms. The visible part comes from a callback set by the
 * surrounding scroll area, else the whole widget.
 */
#include "ui/GraphView.h"

#include "engine/gain/Multiplicator.h"
#include "platform/UserDefaults.h"
#include "ui/BundleImage.h"
#include "ui/ViewColours.h"
#include "ui/ViewGeometry.h"
#include "ui/rules/WaveformMath.h"

#include <QFontMetrics>
#include <QPaintEvent>
#include <QPainter>
#include <QTimer>

#include <algorithm>
#include <cmath>
#include <cstdlib>

namespace {

constexpr int kBlinkIntervalMs = 500;
constexpr double kLabelStripWidth = 50;
// A stored 1 keeps the help message hidden; any other value, or no defaults store, shows it.
const QString kShowHelpMsgKey = QStringLiteral("ShowHelpMsg");

constexpr int kHelpMsgPixelSize = 12;
constexpr int kTimeLabelPixelSize = 10;
// Shared by helpMsgRect's measuring and drawHelpMsg's drawing, so the measured box matches the
// drawn text.
constexpr int kHelpMsgFlags = Qt::AlignLeft | Qt::AlignBottom | Qt::TextWordWrap;

QFont PixelFont(int pixelSize)
{
    QFont font;
    font.setPixelSize(pixelSize);
    return font;
}

QString HelpMsgText()
{
    return GraphView::tr("Double-click on the waveform to set a cut line");
}

} // namespace

GraphView::GraphView(QWidget* parent) : QWidget(parent)
{
    setFocusPolicy(Qt::StrongFocus);
    setMouseTracking(true);
    // The context menu comes from the right button's release, as on the
    // original platform; Qt's own context-menu event would come on the press.
    setContextMenuPolicy(Qt::PreventContextMenu);
    // Every paint first fills its rectangle in drawBack, so Qt need not erase the widget before
    // painting.
    setAttribute(Qt::WA_OpaquePaintEvent);
    initMembers();
    // Starts 3000 pixels wide; setFrameWidth also resizes the widget.
    setFrameWidth(3000);
}

GraphView::~GraphView() = default;

void GraphView::initMembers()
{
    // -1 means no cursor; drawCursor skips negative positions.
    m_nCursorPos = -1;
    m_bBlinkCursor = true;
    m_dZoom = 400;
    m_pMultiplicator = nullptr;
    m_bEnabled = false;
    m_bDragingSplit = false;
    m_bSilenceMode = false;
    m_nSilenceIntervalLimitIndx = -1;
    m_bShowText = true;
    // Read again from the user defaults each time the view is set up.
    m_bDrawHelpMsg = showHelpMsg();
    m_nRightClickPos = 0;
    m_bSelectingNow = false;
    // One blink timer however often the view is set up.
    if (!m_pCursorTimer) {
        m_pCursorTimer = new QTimer(this);
        connect(m_pCursorTimer, &QTimer::timeout, this, &GraphView::cursorTimerFire);
    }
    // start also restarts a timer that is already running.
    m_pCursorTimer->start(kBlinkIntervalMs);
    m_pCloseImg = BundleImage(QStringLiteral("close.png"));
    m_pScissorsImg = BundleImage(QStringLiteral("scissors.png"));
    m_pRemoveSilence = BundleImage(QStringLiteral("remove_silence.png"));
    m_pCornerLeft = BundleImage(QStringLiteral("corner_left.png"));
    m_pCornerRight = BundleImage(QStringLiteral("corner_right.png"));
}

void GraphView::setDrawData(const std::vector<GraphSample>& data, double zoom)
{
    m_dZoom = zoom;
    // repaint paints at once instead of queueing an update.
    m_DrawData = data;
    repaint();
}

void GraphView::setMultiplicator(Multiplicator* multiplicator)
{
    m_pMultiplicator = multiplicator;
    update();
}

void GraphView::setEnabled(bool enabled)
{
    m_bEnabled = enabled;
    update();
}

void GraphView::showText(bool show)
{
    m_bShowText = show;
    repaint();
}

int GraphView::cursorPosPix() const
{
    return MsToColumn(m_nCursorPos, m_dZoom);
}

void GraphView::setCursorPos(int ms)
{
    // The user's press wins over the playback timer.
    if (m_bSelectingNow)
        return;
    // Repaints only when the column changes, over both columns with 2 columns to spare on each
    // side: from column 10 to 14 it repaints x 8, width 8.
    const int oldColumn = cursorPosPix();
    m_nCursorPos = ms;
    const int newColumn = cursorPosPix();
    if (oldColumn != newColumn)
        displayStrip(std::min(oldColumn, newColumn) - 2, std::abs(newColumn - oldColumn) + 4);
}

void GraphView::setCursorBlink(bool blink)
{
    m_bBlinkCursor = blink;
    if (blink) {
        m_pCursorTimer->start(kBlinkIntervalMs);
    } else {
        m_pCursorTimer->stop();
        // With blinking off the cursor stays drawn.
        m_bDrawCursor = true;
        update();
    }
}

void GraphView::cursorTimerFire()
{
    // The timer keeps firing while the view is disabled; those fires change nothing.
    if (!m_bEnabled || !m_bBlinkCursor)
        return;
    m_bDrawCursor = !m_bDrawCursor;
    // Three columns around the cursor: for column 50, x 49, width 3.
    displayStrip(cursorPosPix() - 1, 3);
}

void GraphView::setFrameWidth(double width)
{
    m_dFrameWidth = std::max(0.0, width);
    // Rounds up so a fractional width is covered: 1200.3 gives 1201 pixels.
    resize(static_cast<int>(std::ceil(m_dFrameWidth)), height());
}

void GraphView::setVisibleRectProvider(std::function<QRectF()> provider)
{
    m_VisibleRect = std::move(provider);
}

QRectF GraphView::visibleRect() const
{
    if (m_VisibleRect)
        return m_VisibleRect();
    return QRectF(0, 0, width(), height());
}

bool GraphView::showHelpMsg()
{
    UserDefaults* defaults = UserDefaults::standard();
    return !defaults || defaults->integerForKey(kShowHelpMsgKey) != 1;
}

void GraphView::hideHelpMsg()
{
    m_bDrawHelpMsg = false;
    // Storing 1 makes showHelpMsg answer false for later views as well.
    UserDefaults::standard()->setInteger(kShowHelpMsgKey, 1);
}

bool GraphView::pointInBounds(const QPointF& point) const
{
    // Bounds use the frame width, not the rounded-up widget width.
    return PointInRect(point, QRectF(0, 0, m_dFrameWidth, height()));
}

QPointF GraphView::viewPoint(const QPointF& qtPoint) const
{
    return ToViewPoint(qtPoint, height());
}

void GraphView::displayStrip(double x, double width)
{
    // Widens to whole pixels: x 10.4, width 3 gives x 10, width ceil(13.4 - 10) = 4. The height is
    // that of the last painted rectangle, which paintEvent always makes full height.
    const double x0 = std::floor(x);
    const int w = static_cast<int>(std::ceil(x + width - x0));
    const int h = static_cast<int>(m_LastDrawRet.height());
    if (w > 0 && h > 0)
        repaint(QRect(static_cast<int>(x0), 0, w, h));
}

bool GraphView::isSelection(int column) const
{
    return IsSelectionColumn(column, m_Selection.x(), m_Selection.y(), m_dZoom);
}

void GraphView::mouseMoved(const QPointF& point)
{
    const QRectF visible = visibleRect();
    const double visibleRight = visible.x() + visible.width();
    const QPointF oldPos = m_TimePos;
    const double oldX = TimeLabelX(oldPos.x(), visibleRight);
    // -100 lies outside the bounds, so no new label strip is repainted.
    double newX = -100;
    if (pointInBounds(point)) {
        m_TimePos = point;
        newX = TimeLabelX(point.x(), visibleRight);
    } else {
        m_TimePos = QPointF(-100, -100);
    }
    // Label strips are redrawn over the full height.
    if (pointInBounds(QPointF(oldX, oldPos.y())))
        repaint(QRect(static_cast<int>(std::floor(oldX)), 0, kLabelStripWidth, height()));
    // The old strip clears the previous label, this one draws the current label.
    if (pointInBounds(QPointF(newX, m_TimePos.y())))
        repaint(QRect(static_cast<int>(std::floor(newX)), 0, kLabelStripWidth, height()));
}

void GraphView::leaveEvent(QEvent* event)
{
    // Moves arrive only over the view, so leaving it is the move outside.
    mouseMoved(QPointF(-100, -100));
    QWidget::leaveEvent(event);
}

void GraphView::paintEvent(QPaintEvent* event)
{
    const QRect dirty = event->rect();
    // The dirty rectangle is widened to the full height so every layer draws its strip top to
    // bottom, and it is kept for displayStrip.
    const QRectF rect(dirty.x(), 0, dirty.width(), height());
    m_LastDrawRet = rect;

    QPainter painter(this);
    painter.setRenderHint(QPainter::Antialiasing, true);
    painter.setRenderHint(QPainter::TextAntialiasing, true);
    // After the flip, y 0 is the bottom edge and y grows upward.
    painter.translate(0, height());
    painter.scale(1, -1);

    drawBack(painter, rect);
    if (m_bEnabled) {
        if (m_bSilenceMode)
            drawSilenceIntervals(painter, rect);
        if (m_bDrawHelpMsg)
            drawHelpMsg(painter, rect);
        drawGraph(painter, rect);
        drawCursor(painter, rect);
        if (m_bSilenceMode)
            drawCloseSilence(painter, rect);
        else
            drawSplits(painter, rect);
        drawTime(painter, rect);
    } else {
        drawDropFilesHere(painter, rect);
    }
}

void GraphView::drawBack(QPainter& painter, const QRectF& rect)
{
    painter.fillRect(rect, ViewColours::Background());
    // A zero second component means there is no selection to fill.
    if (m_Selection.y() != 0) {
        const auto [x, width] = SelectionBand(m_Selection.x(), m_Selection.y(), m_dZoom);
        painter.fillRect(QRectF(x, 0, width, height()), ViewColours::Selection());
    }
}

void GraphView::drawGraph(QPainter& painter, const QRectF& rect)
{
    if (m_DrawData.empty())
        return;
    const float koef = DrawYKoef(height());
    // Only the columns in the dirty strip are built, bounded by the data size and the frame width.
    const auto [first, last] = ColumnRange(static_cast<int>(m_DrawData.size()), rect.x(), rect.width(), m_dFrameWidth);
    // Looks up the gain at each column's time; a column with no gain keeps factor 1.
    const std::function<double(int)> gainAt = [this](int column) {
        double dB = 0;
        if (m_pMultiplicator && m_pMultiplicator->GetGain(PointToMs(column, m_dZoom), &dB))
            return GainFactor(dB);
        return 1.0;
    };
    const std::function<bool(int)> insideAt = [this](int column) {
        return isSelection(column) || (m_bSilenceMode && isSilence(column));
    };
    // Without a multiplicator no gain function is passed at all.
    const std::vector<EnvelopeRun> runs = BuildEnvelope(m_DrawData, first, last, koef,
                                                        m_pMultiplicator ? gainAt : nullptr, insideAt);
    for (const EnvelopeRun& run : runs) {
        // Each run is a polyline in one colour: the inside colour for selected or silent columns.
        painter.setPen(QPen(run.inside ? ViewColours::EnvelopeInside() : ViewColours::EnvelopeOutside(), 1.0));
        painter.drawPolyline(run.points.data(), static_cast<int>(run.points.size()));
    }
}

void GraphView::drawCursor(QPainter& painter, const QRectF& rect)
{
    if (m_nCursorPos < 0 || !m_bDrawCursor)
        return;
    const int column = cursorPosPix();
    // The cursor is drawn only when its column falls in the strip being painted.
    if (column < rect.x() || column > rect.x() + rect.width())
        return;
    // While blinking, the cursor is left out where a cut line's hit area covers its column, tested
    // at y 20.
    if (m_bBlinkCursor && findSplit(QPointF(column, 20)) != -1)
        return;
    painter.setPen(QPen(Qt::white, 1.0));
    // The half-pixel offset puts the 1-pixel line on the pixel's centre, so antialiasing keeps it
    // sharp.
    painter.drawLine(QPointF(column + 0.5, 0), QPointF(column + 0.5, height()));
}

void GraphView::drawImage(QPainter& painter, double x, double y, const QPixmap& image)
{
    if (image.isNull())
        return;
    painter.save();
    // resetTransform undoes the flip; ToQtTopLeft turns the y-up position and the image height
    // into a top-left point.
    painter.resetTransform();
    painter.drawPixmap(ToQtTopLeft(x, y, image.height(), height()), image);
    painter.restore();
}

QRectF GraphView::helpMsgRect() const
{
    // An empty rectangle means no message; drawHelpMsg and timeLabelRect both treat it so.
    if (!m_bEnabled || !m_bDrawHelpMsg || !m_bShowText)
        return {};
    // From the bottom-left corner, wrapped at the right end of what shows of
    // the view: zoomed out, the view is narrower than its scroll area, and a
    // single line would be cut off.
    const int room = helpMsgRoom();
    const QRect box = QFontMetrics(PixelFont(kHelpMsgPixelSize))
                          .boundingRect(QRect(0, 0, room, height()), kHelpMsgFlags, HelpMsgText());
    // Set against the bottom edge: y = height - box height in Qt coordinates.
    return QRectF(0, height() - box.height(), box.width(), box.height());
}

int GraphView::helpMsgRoom() const
{
    const QRectF visible = visibleRect();
    const double right = std::min(static_cast<double>(width()), visible.x() + visible.width());
    // At least 1, so the wrap width is never zero or negative.
    return std::max(1, static_cast<int>(std::floor(right)));
}

QRectF GraphView::timeLabelRect() const
{
    if (!m_bEnabled || !pointInBounds(m_TimePos))
        return {};
    const QRectF visible = visibleRect();
    const double x = TimeLabelX(m_TimePos.x(), visible.x() + visible.width());
    const QFontMetricsF metrics(PixelFont(kTimeLabelPixelSize));
    const QString text = TimeLabelText(PointToMs(m_TimePos.x(), m_dZoom));
    const QSizeF box(metrics.horizontalAdvance(text) + 1, metrics.height());
    QRectF label(ToQtTopLeft(x, m_TimePos.y(), box.height(), height()), box);
    const QRectF hint = helpMsgRect();
    // The label moves up to sit just above the help message when the two would overlap.
    if (label.intersects(hint))
        label.moveBottom(hint.top());
    return label;
}

void GraphView::drawHelpMsg(QPainter& painter, const QRectF&)
{
    const QRectF box = helpMsgRect();
    if (box.isEmpty())
        return;
    painter.save();
    painter.resetTransform();
    painter.setFont(PixelFont(kHelpMsgPixelSize));
    painter.setPen(Qt::white);
    // Drawn in a box as wide as the measured room rather than the measured box, so it wraps where
    // the measurement did.
    painter.drawText(QRectF(0, box.y(), helpMsgRoom(), box.height()), kHelpMsgFlags, HelpMsgText());
    painter.restore();
}

void GraphView::drawTime(QPainter& painter, const QRectF&)
{
    const QRectF label = timeLabelRect();
    if (label.isEmpty())
        return;
    painter.save();
    painter.resetTransform();
    painter.setFont(PixelFont(kTimeLabelPixelSize));
    painter.setPen(Qt::white);
    painter.drawText(label, Qt::AlignLeft | Qt::AlignTop | Qt::TextSingleLine,
                     TimeLabelText(PointToMs(m_TimePos.x(), m_dZoom)));
    painter.restore();
}

void GraphView::drawDropFilesHere(QPainter& painter, const QRectF&)
{
    if (!m_bShowText)
        return;
    const QString text = tr("Drop Audio File Here");
    const QFont font = PixelFont(25);
    const QRectF visible = visibleRect();
    // The 100000 height never limits the wrap; only the visible width does.
    const QRect box = QFontMetrics(font).boundingRect(QRect(0, 0, static_cast<int>(visible.width()), 100000),
                                                      Qt::TextWordWrap, text);
    // Centred on the visible part: x is offset by the scroll position, and y, counted from the
    // bottom, is turned into a top-left point below.
    const double x = visible.x() + visible.width() / 2 - box.width() / 2.0;
    const double y = visible.height() / 2 - box.height() / 2.0;
    painter.save();
    painter.resetTransform();
    painter.setFont(font);
    painter.setPen(ViewColours::DropText());
    painter.drawText(QRectF(ToQtTopLeft(x, y, box.height(), height()), QSizeF(box.size())),
                     Qt::AlignLeft | Qt::AlignTop | Qt::TextWordWrap, text);
    painter.restore();
}
