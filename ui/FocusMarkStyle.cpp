#include "ui/FocusMarkStyle.h"

#include "ui/ViewColours.h"

#include <QApplication>
#include <QPainter>
#include <QStyleFactory>
#include <QStyleOption>

void DrawFocusMark(QPainter& painter, const QRectF& rect)
{
    constexpr double kWidth = 2.0;
    painter.save();
    painter.setRenderHint(QPainter::Antialiasing, true);
    painter.setPen(QPen(ViewColours::FocusMark(), kWidth));
    painter.setBrush(Qt::NoBrush);
    const QRectF inside = rect.adjusted(kWidth / 2, kWidth / 2, -kWidth / 2, -kWidth / 2);
    painter.drawRoundedRect(inside, 3, 3);
    painter.restore();
}

// Over a fresh instance of the application's style: a proxy owns its base.
FocusMarkStyle::FocusMarkStyle() : QProxyStyle(QStyleFactory::create(QApplication::style()->name())) {}

void FocusMarkStyle::drawPrimitive(PrimitiveElement element, const QStyleOption* option, QPainter* painter,
                                   const QWidget* widget) const
{
    // The controls below draw their own mark around the whole control.
    if (element == PE_FrameFocusRect)
        return;
    // A text field's own mark is its frame in a darker shade of the
    // highlight: the field is drawn as when unfocused, with the mark over it.
    if (element == PE_PanelLineEdit && (option->state & State_HasFocus)) {
        if (const auto* frame = qstyleoption_cast<const QStyleOptionFrame*>(option)) {
            QStyleOptionFrame unfocused(*frame);
            unfocused.state &= ~State_HasFocus;
            QProxyStyle::drawPrimitive(element, &unfocused, painter, widget);
            DrawFocusMark(*painter, QRectF(option->rect));
            return;
        }
    }
    QProxyStyle::drawPrimitive(element, option, painter, widget);
}

void FocusMarkStyle::drawControl(ControlElement element, const QStyleOption* option, QPainter* painter,
                                 const QWidget* widget) const
{
    QProxyStyle::drawControl(element, option, painter, widget);
    if (element == CE_PushButton && (option->state & State_HasFocus))
        DrawFocusMark(*painter, QRectF(option->rect));
}

void FocusMarkStyle::drawComplexControl(ComplexControl control, const QStyleOptionComplex* option, QPainter* painter,
                                        const QWidget* widget) const
{
    QProxyStyle::drawComplexControl(control, option, painter, widget);
    if (control == CC_Slider && (option->state & State_HasFocus))
        DrawFocusMark(*painter, QRectF(option->rect));
}
