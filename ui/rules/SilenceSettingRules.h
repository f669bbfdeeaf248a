#pragma once

#include <QString>

// The silence panel's values, ranges and texts, apart from its widgets.
namespace SilenceSettingRules {

constexpr double kLevelMin = -100.0; // dB
constexpr double kLevelMax = 0.0;
constexpr double kDurationMin = 0.0; // s
constexpr double kDurationMax = 5.0;
constexpr double kDefaultLevel = -40.0;
constexpr double kDefaultSilence = 0.5;
constexpr double kDefaultSound = 0.2;

// What a typed field entry does: the value the slider takes and, when the
// value was out of range, the text the field shows instead of the typed
// one (typed text in range stays as typed, "1.25" and "abc" alike).
struct FieldEntry {
    double value = 0.0;
    bool replaceText = false;
    QString text;
};
FieldEntry ReadLevelField(const QString& typed);
FieldEntry ReadDurationField(const QString& typed);

// Field texts for slider values: whole dB truncated toward zero ("-40" for
// -40.7), seconds with one decimal.
QString LevelText(double dB);
QString DurationText(double seconds);

} // namespace SilenceSettingRules
