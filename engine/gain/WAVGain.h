#pragma once

#include "engine/SourceIdentity.h"

#include "engine/FileInfoStruct.h"
#include "engine/gain/RampGain.h"

#include <cstdint>
#include <functional>
#include <istream>
#include <ostream>
#include <string>

class WavParser;

// The gain of WAV files: every sample of the data chunk is multiplied by an
// amplitude factor and limited to its format's range, on a temporary file
// that then takes the file's place. The header and every byte behind the
// data chunk's whole frames stay as they are.
class WAVGain : public RampGain {
public:
    ~WAVGain() override;

    // Frame j takes the envelope's gain at trunc(j x 1000 / rate) ms.
    std::wstring ApplyEnvelope(const std::wstring& path, Multiplicator* envelope, IProgress* progress) override;
    // Frame-exact fades: the fade-in's -40 dB on the first frame, rising
    // until frame FrameAtMs(fadeInMs) is at 0 dB; the fade-out's 0 dB on
    // the first of its FrameAtMs(fadeOutMs) frames and -40 dB on the file's
    // last frame, whatever the file's length in ms.
    std::wstring ApplyFades(const std::wstring& path, int lengthMs, int fadeInMs, int fadeOutMs,
                            IProgress* progress) override;
    // The amplitude factor of frame `index` of `frames` under those fades.
    static double FadeFactor(int64_t index, int64_t frames, int64_t fadeInFrames, int64_t fadeOutFrames);

    // The same fades, the samples read through the part's descriptor; the
    // result replaces the file the parser opened, or nothing.
    std::wstring FadePart(IFormatController& part, int lengthMs, int fadeInMs, int fadeOutMs,
                          IProgress* progress) override;

    // A ramp from startDb to endDb over the file's frames, linear in amplitude.
    std::wstring ProcessFile(const std::wstring& path, int startDb, int endDb, IProgress* progress) override;

    // The amplitude factor of frame `index` (of the data chunk's frames).
    using FrameFactor = std::function<double(int64_t index)>;
    // Writes the whole file with every frame's samples scaled: the header,
    // the scaled frames, then the rest unchanged. `facts` as WavParser read
    // them; `temp` is written from its start.
    static std::wstring ProcessSamples(std::istream& source, const FileInfoStruct& facts, bool isFloat,
                                       std::ostream& temp, int startDb, int endDb);
    static std::wstring ScaleFrames(std::istream& source, const FileInfoStruct& facts, bool isFloat, std::ostream& temp,
                                    const FrameFactor& factor);
    // Scales one little-endian sample of `width` bytes in place.
    static void ScaleSample(uint8_t* sample, int width, bool isFloat, double factor);

    // The largest whole-file gain in whole dB that keeps the loudest sample
    // of any channel at or below full scale.
    static bool GetNormalizeGain(const std::wstring& path, int* dB);

protected:
    bool MeasureNormalizeGain(const std::wstring& path, int* dB) override { return GetNormalizeGain(path, dB); }

private:
    using SampleLoop = std::function<std::wstring(std::istream&, const FileInfoStruct&, bool, std::ostream&)>;
    static SampleLoop FadeLoop(int fadeInMs, int fadeOutMs);
    std::wstring ProcessCopy(const std::wstring& path, const SampleLoop& loop, IProgress* progress);
    // The whole file with the loop's samples, read through the parser's
    // descriptor, into a new temporary file (its path through `tempPath`).
    static std::wstring WriteCopy(WavParser& parser, const SampleLoop& loop, std::wstring* tempPath);
    // The copy in the file's place when the message is empty, only while the
    // path still names the file `read`; the copy is removed either way.
    static std::wstring PutCopy(const std::wstring& message, const std::wstring& tempPath, const std::wstring& path,
                                const SourceIdentity& read);
};
