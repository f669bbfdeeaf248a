/*
 * Turns a constant gain and the two whole-file fades into calls of the format's ramp; the fades
 * run between kFadeFloorDb and 0 dB.
 */
#include "engine/gain/RampGain.h"

#include "engine/gain/GainMessages.h"
#include "engine/gain/Multiplicator.h"

std::wstring RampGain::ApplyGain(const std::wstring& path, int dB, bool normalize, IProgress* progress)
{
    // Normalising replaces the given dB with the measured one.
    if (normalize && !MeasureNormalizeGain(path, &dB))
        return GainMessages::kInvalidGainValue;
    if (dB == 0)
        return {};
    return ProcessFile(path, dB, dB, progress);
}

std::wstring RampGain::FadeOut(const std::wstring& path, IProgress* progress)
{
    return ProcessFile(path, 0, kFadeFloorDb, progress);
}

std::wstring RampGain::FadeIn(const std::wstring& path, IProgress* progress)
{
    return ProcessFile(path, kFadeFloorDb, 0, progress);
}
