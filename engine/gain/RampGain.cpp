#include "engine/gain/RampGain.h"

std::wstring RampGain::ApplyGain(const std::wstring& path, int dB, bool normalize, IProgress* progress)
{
    if (normalize && !MeasureNormalizeGain(path, &dB))
        return L"Invalid gain value.";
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
