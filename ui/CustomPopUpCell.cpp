/*
 * Draws a combo box as a background image with two arrows and a single-line title, taking all
 * positions from popUpGeometry. The control size and the bordered flag choose the arrow rectangle,
 * the arrow strip and the title margin. titleRoom cuts the title rectangle off before the arrows,
 * and both the painted title and minimumSizeHint measure against that room. Items may carry a
 * short title, which is used when the full one does not fit.
 */
#include "ui/CustomPopUpCell.h"

#include "ui/FocusMarkStyle.h"

#include <QPainter>

#include <algorithm>
#include <cmath>

namespace {

struct ArrowStrip {
    double bordered;
    double plain;
    double vx;
    double vy;
};

// Strip width for bordered and plain pop-ups, and the arrows' half sizes.
ArrowStrip StripFor(int controlSize)
{
    switch (controlSize) {
    case 1: return {18, 8, 2.5, 2};   // small
    case 2: return {15, 5, 2, 1.5};   // mini
    default: return {21, 11, 2.5, 2}; // regular and any other
    }
}

} // namespace

PopUpGeometry popUpGeometry(const QRectF& frame, double cellHeight, int controlSize, bool bordered, double titleHeight)
{
    const double x = frame.x();
    const double y = frame.y();
    const double w = frame.width();
    PopUpGeometry g;
    switch (controlSize) {
    case 0: g.arrowRect = QRectF(x + 3.5, y + 2.5, w - 7, cellHeight - 7); break;
    case 1: g.arrowRect = QRectF(x + 3.5, y + 1.5, w - 7, cellHeight - 6); break;
    case 2: g.arrowRect = QRectF(x + 1.5, y + 0.5, w - 4, cellHeight - 2); break;
    default: g.arrowRect = QRectF(x + 0.5, y + 0.5, w, cellHeight); break;
    }

    const ArrowStrip s = StripFor(controlSize);
    const QRectF& r = g.arrowRect;
    const double strip = bordered ? s.bordered : s.plain;
    // The centre takes the arrow rectangle's height, not the frame's.
    const double mx = r.x() + r.width() - strip + strip / 2;
    const double my = r.y() + 2 + r.height() / 2;
    g.upArrow << QPointF(mx - s.vx, my - s.vy) << QPointF(mx + s.vx, my - s.vy) << QPointF(mx, my - 2 * s.vy - 2);
    g.downArrow << QPointF(mx - s.vx, my + s.vy) << QPointF(mx + s.vx, my + s.vy) << QPointF(mx, my + 2 * s.vy + 2);

    QRectF f = frame;
    if (bordered)
        f = QRectF(frame.x() + 5, frame.y(), frame.width(), frame.height() - 2);
    // A size other than 0, 1 and 2 gets no margin, so the title rectangle spans the whole frame
    // width and only titleRoom keeps the title off the arrows.
    const double margin = controlSize == 0 ? 21 : controlSize == 1 ? 18 : controlSize == 2 ? 15 : 0;
    g.titleRect = QRectF(f.x() + 5, f.y() + f.height() / 2 - titleHeight / 2, f.width() - margin, titleHeight);
    return g;
}

CustomPopUpCell::CustomPopUpCell(QWidget* parent) : QComboBox(parent) {}

void CustomPopUpCell::setBackground(const QPixmap& image)
{
    m_BackImage = image;
    // The background's size is the size hint, so the layout must ask again; the disabled image
    // does not change the hint.
    updateGeometry();
    update();
}

void CustomPopUpCell::setDisabledBackground(const QPixmap& image)
{
    m_DisabledBackImage = image;
    update();
}

void CustomPopUpCell::setControlSize(int size)
{
    m_nControlSize = size;
    update();
}

void CustomPopUpCell::setBordered(bool bordered)
{
    m_bBordered = bordered;
    update();
}

QSize CustomPopUpCell::sizeHint() const
{
    if (!m_BackImage.isNull())
        return m_BackImage.deviceIndependentSize().toSize();
    return QComboBox::sizeHint();
}

namespace {

// Space kept between the title and the arrows' strip.
constexpr double kTitleGap = 3.0;

} // namespace

void CustomPopUpCell::setShortTitle(int index, const QString& title)
{
    setItemData(index, title, ShortTitleRole);
    // The short titles set the minimum width, so the layout is asked again.
    updateGeometry();
}

QRectF CustomPopUpCell::titleRoom() const
{
    const QFontMetricsF metrics(font());
    const PopUpGeometry g = popUpGeometry(QRectF(rect()), height(), m_nControlSize, m_bBordered, metrics.height());
    // The title rectangle reaches under the arrows; titles stop before them.
    const double arrows = std::min(g.upArrow[0].x(), g.downArrow[0].x()) - kTitleGap;
    QRectF room = g.titleRect;
    room.setRight(std::min(room.right(), arrows));
    return room;
}

QString CustomPopUpCell::shownTitle() const
{
    const QString title = currentText();
    const QFontMetricsF metrics(font());
    const double room = titleRoom().width();
    // A title that fits is drawn whole. Otherwise the item's short title, or the full title when
    // there is none, is cut at the right with an ellipsis to the room's width.
    if (metrics.horizontalAdvance(title) <= room)
        return title;
    const QString shortTitle = currentData(ShortTitleRole).toString();
    const QString fallback = shortTitle.isEmpty() ? title : shortTitle;
    return metrics.elidedText(fallback, Qt::ElideRight, room);
}

QSize CustomPopUpCell::minimumSizeHint() const
{
    const QSize natural = sizeHint();
    const QFontMetricsF metrics(font());
    double widest = 0.0;
    for (int i = 0; i < count(); ++i) {
        const QString shortTitle = itemData(i, ShortTitleRole).toString();
        widest = std::max(widest, metrics.horizontalAdvance(shortTitle.isEmpty() ? itemText(i) : shortTitle));
    }
    // The chrome around the title at the natural width: what the title room
    // leaves of the whole control.
    const PopUpGeometry g = popUpGeometry(QRectF(0, 0, natural.width(), natural.height()), natural.height(),
                                          m_nControlSize, m_bBordered, metrics.height());
    const double arrows = std::min(g.upArrow[0].x(), g.downArrow[0].x()) - kTitleGap;
    // With the example above at natural width 100, the room runs from 10 to 80.5, so the chrome is
    // 29.5. A widest title of 40 then gives ceil(69.5)+1 = 71, and the hint never goes past the
    // natural width.
    const double chrome = natural.width() - (std::min(g.titleRect.right(), arrows) - g.titleRect.left());
    const int width = static_cast<int>(std::ceil(widest + chrome)) + 1;
    return QSize(std::min(natural.width(), width), natural.height());
}

QColor CustomPopUpCell::disabledColor()
{
    return QColor::fromRgbF(0.614f, 0.614f, 0.614f, 1.0f);
}

void CustomPopUpCell::paintEvent(QPaintEvent*)
{
    QPainter p(this);
    const bool enabled = isEnabled();
    const QPixmap& back = enabled ? m_BackImage : m_DisabledBackImage;
    // When the current state has no image the background is left undrawn, but the arrows and the
    // title are still painted.
    if (!back.isNull())
        p.drawPixmap(0, 0, back);

    const QColor colour = enabled ? QColor(Qt::white) : disabledColor();
    const QString title = currentText();
    const QFontMetricsF metrics(font());
    // The control's own height stands for the cell's natural height: the
    // window gives each pop-up its background image's size.
    const PopUpGeometry g = popUpGeometry(QRectF(rect()), height(), m_nControlSize, m_bBordered, metrics.height());

    p.setRenderHint(QPainter::Antialiasing);
    p.setPen(Qt::NoPen);
    p.setBrush(colour);
    p.drawPolygon(g.upArrow);
    p.drawPolygon(g.downArrow);

    if (!title.isEmpty()) {
        p.setPen(colour);
        p.setFont(font());
        p.drawText(titleRoom(), Qt::AlignLeft | Qt::AlignVCenter | Qt::TextSingleLine, shownTitle());
    }
    if (hasFocus())
        DrawFocusMark(p, QRectF(rect()));
}
