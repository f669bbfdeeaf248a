#pragma once

#include <cstdint>
#include <string>
#include <vector>

class IFormatController;

// Makes silent source files in the temporary folder, opened through the
// registry and marked temporary, so that they go with their controller.
// The templates are built in code: one silent Layer III frame per sample
// rate and channel mode, and the 44-byte header of 8 kHz 8-bit mono PCM.
class SilenceGenerator {
public:
    // Format 1 (MP3): `count` silent frames at the rate; format 0 (WAV):
    // `count` seconds. None for any other format or a count below 1.
    IFormatController* Create(int format, int sampleRate, bool mono, int count);
    IFormatController* CreateWav(int seconds);
    IFormatController* CreateMp3(int sampleRate, bool mono, int copies);
    // Writes the template `copies` times into a new file that takes the
    // place of `target`; false on any error, and then a file at `target` is
    // as it was and no new file is left.
    static bool RepeatFile(const std::vector<uint8_t>& pattern, const std::wstring& target, int copies);

    // The silent frame used for the rate and mode; other rates get the
    // 44.1 kHz stereo frame.
    static std::vector<uint8_t> SilentFrame(int sampleRate, bool mono);
};
