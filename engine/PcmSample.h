#pragma once

#include <cstdint>

// One PCM sample converted to another width: the most significant bytes are
// kept, 8-bit samples (unsigned around 128) flip their top bit against wider
// ones, and a 32-bit float becomes trunc(f x 2^31) as a 32-bit integer,
// limited, NaN 0. Widths are 1 to 4 bytes, little-endian; false for any
// other width and for float that is not 32-bit. Shared by the WAV range copy
// and the WAV player.
bool ConvertPcmSample(const uint8_t* source, int sourceWidth, bool sourceFloat, uint8_t* target, int targetWidth);
