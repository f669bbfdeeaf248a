#include "engine/gain/RampGain.h"

#include "engine/gain/GainMessages.h"

std::wstring RampGain::ApplyGain(const std::wstring& path, int dB, bool normalize, IProgress* progress)
{
    if (normalize && !MeasureNormalizeGain(path, &dB))
        return GainMessages::kInvalidGainValue;
    if (dB == 0)
        return {};
    return ProcessFile(path, dB, dB, progress);
}

std::wstring RampGain::FadeOut(const std::wstring& path, IProgress* progress)
{
    return ProcessFile(path, 0, -40, progress);
}

std::wstring RampGain::FadeIn(const std::wstring& path, IProgress* progress)
{
    return ProcessFile(path, -40, 0, progress);
}
