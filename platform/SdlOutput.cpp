#include "platform/SdlOutput.h"

#include <algorithm>
#include <cmath>

namespace SdlOutput {

Uint16 BufferFrames(long rate)
{
    Uint16 n = 256;
    while (n < 8192 && n < rate / 25)
        n = static_cast<Uint16>(n * 2);
    return n;
}

void SetError(std::string* error, const std::string& text)
{
    if (error)
        *error = text;
}

void ApplyGain(int16_t* samples, int frames, float g0, float g1)
{
    if (frames <= 0 || (g0 == 1.0f && g1 == 1.0f))
        return;
    for (int i = 0; i < frames; ++i) {
        const float g = g0 + (g1 - g0) * static_cast<float>(i + 1) / static_cast<float>(frames);
        for (int c = 0; c < kChannels; ++c) {
            int16_t& s = samples[i * kChannels + c];
            const long v = std::lrint(static_cast<float>(s) * g);
            s = static_cast<int16_t>(std::clamp<long>(v, INT16_MIN, INT16_MAX));
        }
    }
}

} // namespace SdlOutput
