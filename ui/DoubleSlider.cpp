/*
 * Maps a double range onto the integer slider by multiplying by the steps per unit and rounding,
 * and keeps the exact double alongside. Values set in code go through setDoubleValue with signals
 * blocked, so only knob moves reach onValueChanged and emit doubleValueChanged.
 */
#include "ui/DoubleSlider.h"

#include <QSignalBlocker>

#include <algorithm>
#include <cmath>

DoubleSlider::DoubleSlider(double minimum, double maximum, double stepsPerUnit, QWidget* parent)
    : QSlider(Qt::Horizontal, parent)
    , m_dMinimum(minimum)
    , m_dMaximum(maximum)
    , m_dScale(stepsPerUnit)
    , m_dValue(minimum)
{
    setRange(static_cast<int>(std::lround(minimum * stepsPerUnit)),
             static_cast<int>(std::lround(maximum * stepsPerUnit)));
    setValue(QSlider::minimum());
    connect(this, &QSlider::valueChanged, this, &DoubleSlider::onValueChanged);
}

void DoubleSlider::setDoubleValue(double value)
{
    m_dValue = std::clamp(value, m_dMinimum, m_dMaximum);
    // setValue emits valueChanged, which must not look like a user move.
    const QSignalBlocker blocker(this);
    setValue(static_cast<int>(std::lround(m_dValue * m_dScale)));
}

void DoubleSlider::onValueChanged(int steps)
{
    // A step divided back into units: with 4 steps per unit, step 5 gives 1.25.
    m_dValue = std::clamp(steps / m_dScale, m_dMinimum, m_dMaximum);
    emit doubleValueChanged(m_dValue);
}
