#pragma once

#include "engine/gain/IGain.h"

#include <string>

// A gain whose constant level changes and whole-file fades are ramps over
// the file, as the MP3 and WAV gains rewrite their frames or samples: the
// format gives the ramp and the normalising measurement.
class RampGain : public IGain {
public:
    // A constant gain is a ramp from dB to dB; 0 dB changes nothing.
    std::wstring ApplyGain(const std::wstring& path, int dB, bool normalize, IProgress* progress) override;
    std::wstring FadeOut(const std::wstring& path, IProgress* progress) override;
    std::wstring FadeIn(const std::wstring& path, IProgress* progress) override;

    // A ramp from startDb to endDb over the file, linear in amplitude.
    virtual std::wstring ProcessFile(const std::wstring& path, int startDb, int endDb, IProgress* progress) = 0;

protected:
    // The gain that brings the file's peak to full scale; false when the
    // file cannot be measured.
    virtual bool MeasureNormalizeGain(const std::wstring& path, int* dB) = 0;
};
