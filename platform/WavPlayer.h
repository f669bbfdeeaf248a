#pragma once

#include "platform/SdlPlayer.h"

#include <memory>
#include <string>

// Plays a WAV file through an SDL2 audio device: the PCM of the data chunk is
// read ahead of the device and handed over as 16-bit stereo
// (channels 0 and 1, mono in both; float limited to full scale), and SDL
// converts the rate to the device's. Times are data frames / rate, the time
// line of the waveform.
class WavPlayer : public SdlPlayer {
public:
    // Opens the file (header only) and the sound device, paused at 0. Null,
    // with a reason in *error (when given), for a file the WAV reader refuses
    // or when no sound device opens.
    static std::unique_ptr<WavPlayer> Open(const std::string& path, std::string* error);

    // Frames of the file's format as 16-bit stereo: channels 0 and 1, a mono
    // channel in both, float limited to full scale.
    static void ToStereo16(const unsigned char* frames, int count, int channels, int width, bool isFloat, short* out);

private:
    class Reader;

    explicit WavPlayer(std::unique_ptr<Reader> reader);
};
