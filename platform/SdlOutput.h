#pragma once

#include <SDL.h>

#include <cstdint>
#include <string>

// What the MP3 and WAV players share of their SDL output: interleaved
// signed 16-bit stereo in device buffers of about 90 ms.
namespace SdlOutput {

constexpr int kChannels = 2;
constexpr int kFrameBytes = kChannels * static_cast<int>(sizeof(int16_t));

// About 90 ms of audio, as a power of two (4096 frames at 44.1 and 48 kHz;
// SDL rounds other sizes up for most drivers). The sound server holds about
// one device buffer, so this bounds how late the device's thread may be
// woken on a loaded machine before the sound breaks (figures in
// bench/README.md). The window's Play sounds with the first buffer after its 0.1 s tick, two
// buffers in (0.19 s); twice as long would pass 0.2 s, and the cursor and
// the fades would follow coarser.
Uint16 BufferFrames(long rate);

// Asks for a higher scheduling priority (a lower nice value) for the calling
// thread, as far as the process's nice limit allows without privileges;
// nothing changes where none is allowed.
void RaiseThreadPriority();

void SetError(std::string* error, const std::string& text);

// Scales interleaved samples by a gain moving linearly from g0 to g1 across
// the block, so that volume steps do not click.
void ApplyGain(int16_t* samples, int frames, float g0, float g1);

} // namespace SdlOutput
