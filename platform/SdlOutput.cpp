#include "platform/SdlOutput.h"

#include <sys/resource.h>
#include <unistd.h>

#include <algorithm>
#include <cerrno>
#include <cmath>

namespace SdlOutput {

Uint16 BufferFrames(long rate)
{
    Uint16 n = 256;
    while (n < 16384 && n < rate / 12)
        n = static_cast<Uint16>(n * 2);
    return n;
}

void RaiseThreadPriority()
{
    // The feeder needs little CPU; a little head start over busy processes
    // of the same user is all it asks for.
    constexpr int kWanted = -5;
    rlimit limit{};
    if (::getrlimit(RLIMIT_NICE, &limit) != 0)
        return;
    // RLIMIT_NICE allows nice values down to 20 - limit.
    const long floor = limit.rlim_cur == RLIM_INFINITY ? -20 : 20 - static_cast<long>(limit.rlim_cur);
    const pid_t thread = ::gettid();
    errno = 0;
    const int now = ::getpriority(PRIO_PROCESS, static_cast<id_t>(thread));
    if (errno != 0)
        return;
    const int target = static_cast<int>(std::max<long>(kWanted, floor));
    if (target < now)
        ::setpriority(PRIO_PROCESS, static_cast<id_t>(thread), target);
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
