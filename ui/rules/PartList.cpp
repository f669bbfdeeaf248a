/*
 * Builds SplitFragment lists from cut lines, silences or a selection. The arithmetic is done in
 * int64_t, and Part clamps each start and length to int. Part also copies a Split's texts when it
 * is given one. FromSilences and SilenceRemovals share OrderedSilences, and HoldingAudio filters
 * any finished list.
 */
#include "ui/rules/PartList.h"

#include <algorithm>
#include <climits>
#include <cstdint>

namespace {

int ClampToInt(int64_t v)
{
    // Example: 3,000,000,000 becomes INT_MAX.
    return static_cast<int>(std::clamp<int64_t>(v, INT_MIN, INT_MAX));
}

SplitFragment Part(int64_t start, int64_t length, const Split* texts)
{
    SplitFragment part;
    part.m_nStart = ClampToInt(start);
    part.m_nLength = ClampToInt(length);
    if (texts) {
        part.m_sTitle = texts->m_sTitle;
        part.m_sPerformer = texts->m_sPerformer;
        part.m_sAlbum = texts->m_sAlbum;
        part.m_sDate = texts->m_sDate;
    }
    return part;
}

} // namespace

namespace PartList {

std::vector<SplitFragment> FromCutLines(const std::vector<Split>& lines, unsigned int durationMs)
{
    std::vector<SplitFragment> parts;
    if (lines.empty())
        return parts;
    // A sorted copy, so the caller's order stays as it was. Equal positions keep their list order.
    std::vector<Split> sorted = lines;
    std::stable_sort(sorted.begin(), sorted.end(),
                     [](const Split& a, const Split& b) { return a.m_nPosition < b.m_nPosition; });

    int64_t start = 0;
    // Points into `sorted`, which outlives the loop.
    const Split* source = nullptr;
    for (const Split& line : sorted) {
        const int64_t p = line.m_nPosition;
        if (start < p) {
            parts.push_back(Part(start, p - start, source));
            start = p;
        }
        // Lines at 0 ("A") and 5000 ("B") with duration 9000 give [0,5000) titled A and
        // [5000,9000) titled B. Without a line at 0, the first part has no texts.
        source = &line;
    }
    const int64_t duration = durationMs;
    // No tail when the last line lies at or past the duration.
    if (duration - start > 0)
        parts.push_back(Part(start, duration - start, source));
    return parts;
}

std::vector<SplitFragment> FromSilences(const std::vector<SilenceInterval>& silences, unsigned int durationMs)
{
    std::vector<SplitFragment> parts;
    int64_t end = 0;
    const std::vector<SilenceInterval> ordered = OrderedSilences(silences);
    // No silences give no parts, not one part for the whole file.
    if (ordered.empty())
        return parts;
    for (const SilenceInterval& s : ordered) {
        const int64_t start = s.first;
        if (start > end)
            parts.push_back(Part(end, start - end, nullptr));
        // Overlapping silences only push the end further. Silences (1000,3000) and (2000,500)
        // leave the end at 4000.
        end = std::max(end, start + s.second);
    }
    const int64_t duration = durationMs;
    if (duration - end > 0)
        parts.push_back(Part(end, duration - end, nullptr));
    return parts;
}

std::vector<SilenceInterval> OrderedSilences(const std::vector<SilenceInterval>& silences)
{
    std::vector<SilenceInterval> ordered = silences;
    std::stable_sort(ordered.begin(), ordered.end(),
                     [](const SilenceInterval& a, const SilenceInterval& b) { return a.first < b.first; });
    // After the stable sort, std::unique keeps the first of each run of equal starts.
    ordered.erase(std::unique(ordered.begin(), ordered.end(),
                              [](const SilenceInterval& a, const SilenceInterval& b) { return a.first == b.first; }),
                  ordered.end());
    return ordered;
}

std::vector<SplitFragment> HoldingAudio(const std::vector<SplitFragment>& parts, const HoldsAudio& holdsAudio)
{
    std::vector<SplitFragment> kept;
    for (const SplitFragment& part : parts) {
        // Parts of zero or negative length always drop out. An empty holdsAudio keeps every other
        // part.
        if (part.m_nLength > 0 && (!holdsAudio || holdsAudio(part)))
            kept.push_back(part);
    }
    return kept;
}

std::vector<SplitFragment> OutsideSelection(int start, int length, unsigned int durationMs)
{
    const int64_t duration = durationMs;
    const int64_t from = std::clamp<int64_t>(start, 0, duration);
    // A negative length counts as 0. Start -500, length 2000 and duration 10000 give from 0 and to
    // 1500, so one part [1500,10000).
    const int64_t to = std::clamp<int64_t>(int64_t(start) + std::max(length, 0), from, duration);
    std::vector<SplitFragment> kept;
    if (from > 0)
        kept.push_back(Part(0, from, nullptr));
    if (to < duration)
        kept.push_back(Part(to, duration - to, nullptr));
    return kept;
}

} // namespace PartList
