/*
 * Drives MP3Gain on arbitrary bytes: RewriteFrame runs in place on a copy with 3 and -200. The
 * unchanged input is then written as a .mp3 and put through gain, fade-in, an envelope with
 * overlapping fragments and normalise measurement, ignoring every result.
 */
#include "tests/fuzz/FuzzTargets.h"

#include "engine/gain/MP3Gain.h"
#include "engine/gain/Multiplicator.h"
#include "tests/fuzz/FuzzScratch.h"

#include <vector>

int FuzzGain(const uint8_t* data, size_t size)
{
    // The bytes as one frame, whatever they hold.
    std::vector<uint8_t> frame(data, data + size);
    MP3Gain::RewriteFrame(frame.data(), static_cast<int>(frame.size()), 3);
    MP3Gain::RewriteFrame(frame.data(), static_cast<int>(frame.size()), -200);

    const std::wstring path = FuzzScratch::Write("gain.mp3", data, size);
    if (path.empty())
        return 0;
    MP3Gain gain;
    gain.ApplyGain(path, 3, false, nullptr);
    gain.FadeIn(path, nullptr);
    Multiplicator envelope;
    envelope.AddFragment(0, 500, -40.0, 0.0);
    envelope.AddFragment(300, 1000, 0.0, -12.0);
    gain.ApplyEnvelope(path, &envelope, nullptr);
    int dB = 0;
    MP3Gain::GetNormalizeGain(path, &dB);
    return 0;
}
