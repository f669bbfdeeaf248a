#pragma once

#include <QProxyStyle>

class QPainter;
class QRectF;

// The mark of the control that has the keyboard focus: a rounded frame in
// ViewColours::FocusMark() just inside `rect`, clear on the dark panels and
// on the waveform alike.
void DrawFocusMark(QPainter& painter, const QRectF& rect);

// The application's style with that mark on the focused buttons, sliders and
// text fields of the window, where the style's own mark (a darker shade of
// the dark panels' highlight) cannot be told from the control.
class FocusMarkStyle : public QProxyStyle {
    Q_OBJECT

public:
    FocusMarkStyle();

    void drawPrimitive(PrimitiveElement element, const QStyleOption* option, QPainter* painter,
                       const QWidget* widget = nullptr) const override;
    void drawControl(ControlElement element, const QStyleOption* option, QPainter* painter,
                     const QWidget* widget = nullptr) const override;
    void drawComplexControl(ComplexControl control, const QStyleOptionComplex* option, QPainter* painter,
                            const QWidget* widget = nullptr) const override;
};
