#pragma once

#include "engine/PlaybackSource.h"
#include "platform/PcmTransport.h"

#include <memory>
#include <string>

// Plays the PCM of an open WAV source through the player's output (see
// PcmTransport): the
// data chunk's frames are read ahead of the output, through the descriptor
// the source was opened with, and handed over as 16-bit stereo (channels 0
// and 1, mono in both; float limited to full scale) at the file's rate,
// which the server or SDL converts to the device's. Times are data frames /
// rate, the time line of the waveform.
class WavPlayer : public PcmTransport {
public:
    // Opens the output for the source's data chunk, paused at 0. The
    // source's descriptor stays the caller's: the player reads a duplicate
    // of its own, by position. Null, with a reason in *error (when given),
    // for a source without a descriptor or with a layout it cannot play, or
    // when no output opens.
    static std::unique_ptr<WavPlayer> Open(const PlaybackSource& source, std::string* error);

    // Frames of the file's format as 16-bit stereo: channels 0 and 1, a mono
    // channel in both, the most significant bytes of wider samples, 8-bit
    // samples around 0, float limited to full scale.
    static void ToStereo16(const unsigned char* frames, int count, int channels, int width, bool isFloat, short* out);

private:
    class Reader;

    explicit WavPlayer(std::unique_ptr<Reader> reader);
};
