/*
 * Builds the gain ramps that preview fades. LengthForTag turns a menu tag into milliseconds.
 * SelectionRamps and PartRamps build GainFragment lists, and Fill writes a list into a
 * Multiplicator. A fade in goes from kFadeFloorDb to 0 dB; a fade out goes the other way.
 */
#include "ui/rules/FadePreview.h"

#include <cstdint>

namespace FadePreview {

int LengthForTag(int tag)
{
    if (tag < kFirstFadeTag || tag > kLastFadeTag)
        return 0;
    // Tag 1113 gives (1113 - 1110) * 1000 = 3000 ms.
    return (tag - kNoFadeTag) * 1000;
}

std::vector<GainFragment> SelectionRamps(double startMs, double lengthMs, int fadeInMs, int fadeOutMs)
{
    std::vector<GainFragment> ramps;
    if (fadeInMs > 0)
        ramps.push_back({static_cast<int>(startMs), fadeInMs, kFadeFloorDb, 0.0});
    if (fadeOutMs > 0)
        ramps.push_back({static_cast<int>(startMs + lengthMs - fadeOutMs), fadeOutMs, 0.0, kFadeFloorDb});
    return ramps;
}

std::vector<GainFragment> PartRamps(const std::vector<SplitFragment>& parts, unsigned int durationMs, double zoomMs,
                                    int fadeInMs, int fadeOutMs)
{
    std::vector<GainFragment> ramps;
    for (const SplitFragment& part : parts) {
        // 64-bit, so that start plus length cannot overflow int.
        const int64_t end = static_cast<int64_t>(part.m_nStart) + part.m_nLength;
        if (fadeInMs > 0 && part.m_nStart > 0)
            ramps.push_back({static_cast<int>(part.m_nStart - zoomMs), fadeInMs, kFadeFloorDb, 0.0});
        if (fadeOutMs > 0 && end < static_cast<int64_t>(durationMs))
            ramps.push_back({static_cast<int>(end - fadeOutMs), fadeOutMs, 0.0, kFadeFloorDb});
    }
    return ramps;
}

void Fill(Multiplicator* envelope, const std::vector<GainFragment>& ramps)
{
    // Cleared first, so the ramps replace the old segments instead of piling on them.
    envelope->Clear();
    for (const GainFragment& r : ramps)
        envelope->AddFragment(r.m_nStart, r.m_nLength, r.m_dStartGain, r.m_dEndGain);
}

} // namespace FadePreview
