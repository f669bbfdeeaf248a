#include "ui/rules/SilenceSettingRules.h"

#include "ui/rules/LeadingNumber.h"

#include <algorithm>
#include <charconv>

namespace SilenceSettingRules {

FieldEntry ReadLevelField(const QString& typed)
{
    const double v = LeadingNumber::Double(typed);
    if (v > kLevelMax)
        return {kLevelMax, true, LevelText(kLevelMax)};
    if (v < kLevelMin)
        return {kLevelMin, true, QString::asprintf("%.0f", kLevelMin)};
    return {v, false, typed};
}

FieldEntry ReadDurationField(const QString& typed)
{
    const double v = LeadingNumber::Double(typed);
    if (v < kDurationMin)
        return {kDurationMin, true, DurationText(kDurationMin)};
    if (v > kDurationMax)
        return {kDurationMax, true, DurationText(kDurationMax)};
    return {v, false, typed};
}

QString LevelText(double dB)
{
    // QString::asprintf keeps '.' and plain digits under any locale.
    return QString::asprintf("%d", static_cast<int>(std::clamp(dB, -1e9, 1e9)));
}

QString DurationText(double seconds)
{
    // Rounded as C's "%.1f" rounds (1.25 gives 1.2); QString::asprintf
    // rounds that tie up, and snprintf would take the process locale's comma.
    char text[64];
    const auto [end, ec] = std::to_chars(text, text + sizeof text, seconds, std::chars_format::fixed, 1);
    return ec == std::errc() ? QString::fromLatin1(text, end - text) : QString();
}

} // namespace SilenceSettingRules
