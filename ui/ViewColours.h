#pragma once

#include <QColor>

// The device-RGB colours of the waveform, the ruler, the scroll area and
// the keyboard focus mark.
namespace ViewColours {

// clang-format off
inline QColor Background() { return QColor::fromRgbF(0.168f, 0.191f, 0.258f); }
inline QColor Selection() { return QColor::fromRgbF(0.258f, 0.313f, 0.469f); }
inline QColor EnvelopeOutside() { return QColor::fromRgbF(0.89f, 0.554f, 0.116f); }
inline QColor EnvelopeInside() { return QColor::fromRgbF(0.453f, 0.551f, 0.844f); }
inline QColor DropText() { return QColor::fromRgbF(0.582f, 0.582f, 0.582f); }
inline QColor RulerText() { return QColor::fromRgbF(0.682f, 0.682f, 0.682f); }
inline QColor ScrollBackground() { return QColor::fromRgbF(0.268f, 0.291f, 0.358f); }
inline QColor DisabledTitle() { return QColor::fromRgbF(0.664f, 0.664f, 0.664f); }
inline QColor FocusMark() { return QColor::fromRgbF(0.55f, 0.70f, 1.0f); }
// clang-format on

} // namespace ViewColours
