#pragma once

#include <QSlider>

// A horizontal slider over a range of doubles. It keeps the exact value it
// was given (1.25 stays 1.25, not the nearest step) and shows the knob at
// round(value * scale) steps; a user move sets the value to its step.
class DoubleSlider : public QSlider {
    Q_OBJECT

public:
    DoubleSlider(double minimum, double maximum, double stepsPerUnit, QWidget* parent = nullptr);

    double doubleValue() const { return m_dValue; }
    // Stores the value, limited to the range, and moves the knob without
    // emitting anything.
    void setDoubleValue(double value);

signals:
    // Only for changes made with the slider itself.
    void doubleValueChanged(double value);

private:
    void onValueChanged(int steps);

    double m_dMinimum;
    double m_dMaximum;
    double m_dScale;
    double m_dValue;
};
