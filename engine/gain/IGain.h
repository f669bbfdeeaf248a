#pragma once

#include <string>

class IFormatController;
class IProgress;
class Multiplicator;

// A lossless level change for one file format. The result is empty on
// success, else a message saying what failed (the file is then unchanged).
class IGain {
public:
    virtual ~IGain();

    // A constant gain in dB, or the file's normalising gain when asked.
    virtual std::wstring ApplyGain(const std::wstring& path, int dB, bool normalize, IProgress* progress) = 0;
    // Ramps from 0 dB down to -40 dB over the whole file.
    virtual std::wstring FadeOut(const std::wstring& path, IProgress* progress) = 0;
    // Ramps from -40 dB up to 0 dB over the whole file.
    virtual std::wstring FadeIn(const std::wstring& path, IProgress* progress) = 0;
    // Follows the envelope, positions in ms from the start of the file.
    virtual std::wstring ApplyEnvelope(const std::wstring& path, Multiplicator* envelope, IProgress* progress) = 0;
    // Fades a written part of `lengthMs` in from -40 dB over its first
    // `fadeInMs` and out to -40 dB over its last `fadeOutMs` (0: no fade);
    // by default an envelope over the part's milliseconds.
    virtual std::wstring ApplyFades(const std::wstring& path, int lengthMs, int fadeInMs, int fadeOutMs,
                                    IProgress* progress);
    // The same fades on a written part whose controller the caller holds:
    // the gain takes the part's facts and frames from it instead of finding
    // it again by path. By default ApplyFades on the controller's path.
    virtual std::wstring FadePart(IFormatController& part, int lengthMs, int fadeInMs, int fadeOutMs,
                                  IProgress* progress);

protected:
    // The envelope of those fades over the part's `lengthMs`.
    static void AddFades(Multiplicator* envelope, int lengthMs, int fadeInMs, int fadeOutMs);
};
