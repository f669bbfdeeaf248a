/*
 * Turns the split field's value into cut positions in ms: each mode derives one whole-ms step and
 * lists its multiples. Positions above INT_MAX are left out so each fits an int.
 */
#include "ui/rules/SplitPlacement.h"

#include "ui/rules/LeadingNumber.h"

#include <climits>
#include <cmath>

namespace SplitPlacement {

std::vector<int> ByTime(const QString& text, unsigned int durationMs)
{
    if (text.size() < 8 || text[2] != u':' || text[5] != u':')
        return {};
    const long long hours = LeadingNumber::Int(text.mid(0, 2));
    const long long minutes = LeadingNumber::Int(text.mid(3, 2));
    const long long seconds = LeadingNumber::Int(text.mid(6, 2));
    // "01:30:00" gives 5,400,000, so a 12,000,000 ms file gets lines at 5,400,000 and 10,800,000.
    const long long step = (hours * 3600 + minutes * 60 + seconds) * 1000;
    if (step <= 0)
        return {};
    std::vector<int> lines;
    for (long long at = step; at <= durationMs && at <= INT_MAX; at += step)
        lines.push_back(static_cast<int>(at));
    return lines;
}

std::vector<int> BySize(double megabytes, unsigned int durationMs, int64_t sizeBytes)
{
    if (!(megabytes > 0) || sizeBytes == 0)
        return {};
    // A 60,000 ms file of 10 MiB split at 2 MB gives 12,000 ms, so lines fall at 12,000 up to
    // 48,000, none at the end.
    const double step = std::trunc(double(durationMs) * megabytes * 1024.0 * 1024.0 / double(sizeBytes));
    // The negated test rejects NaN as well as steps below 1 ms.
    if (!(step >= 1) || step >= durationMs)
        return {};
    const long long whole = static_cast<long long>(step);
    std::vector<int> lines;
    for (long long at = whole; at < durationMs && at <= INT_MAX; at += whole)
        lines.push_back(static_cast<int>(at));
    return lines;
}

std::vector<int> ByCount(int parts, unsigned int durationMs)
{
    if (parts < 2)
        return {};
    // 10 ms in 3 parts: step 3, lines at 3 and 6, the last part 4 ms.
    const unsigned int step = durationMs / static_cast<unsigned int>(parts);
    if (step < 1 || step > durationMs - step)
        return {};
    std::vector<int> lines;
    // On a file shorter than parts² ms the remainder holds further whole
    // steps; stopping at parts - 1 lines keeps the count the user asked for.
    for (long long k = 1; k < parts && k * step <= durationMs - step; ++k)
        lines.push_back(static_cast<int>(k * step));
    return lines;
}

} // namespace SplitPlacement
