#pragma once

#include <cstdint>
#include <vector>

// A silent Layer III frame for a sample rate and channel mode, built in code:
// the header at the lowest bitrate and zeros after it, as long as the
// header says.
class SilentMp3Frame {
public:
    // A rate no MPEG version has gets the 44.1 kHz stereo frame.
    static std::vector<uint8_t> Make(int sampleRate, bool mono);
};
