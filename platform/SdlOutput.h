#pragma once

#include <SDL.h>

#include <cstdint>
#include <string>

// What the MP3 and WAV players share of their SDL output: interleaved
// signed 16-bit stereo in buffers of about 40 ms.
namespace SdlOutput {

constexpr int kChannels = 2;
constexpr int kFrameBytes = kChannels * static_cast<int>(sizeof(int16_t));

// About 40 ms of audio, as a power of two: short enough for the cursor and
// the fade volume to follow closely, long enough not to underrun.
Uint16 BufferFrames(long rate);

void SetError(std::string* error, const std::string& text);

// Scales interleaved samples by a gain moving linearly from g0 to g1 across
// the block, so that volume steps do not click.
void ApplyGain(int16_t* samples, int frames, float g0, float g1);

} // namespace SdlOutput
