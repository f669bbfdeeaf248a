#pragma once

#include "platform/PlatformPlayer.h"

#include <memory>
#include <string>

// Plays a WAV file through an SDL2 audio device: the PCM of the data chunk is
// read inside the device's callback and handed over as 16-bit stereo
// (channels 0 and 1, mono in both; float limited to full scale), and SDL
// converts the rate to the device's. Times are data frames / rate, the time
// line of the waveform.
class WavPlayer : public PlatformPlayer {
public:
    // Opens the file (header only) and the sound device, paused at 0. Null,
    // with a reason in *error (when given), for a file the WAV reader refuses
    // or when no sound device opens.
    static std::unique_ptr<WavPlayer> Open(const std::string& path, std::string* error);

    ~WavPlayer() override;
    WavPlayer(const WavPlayer&) = delete;
    WavPlayer& operator=(const WavPlayer&) = delete;

    bool Play() override;
    void Pause() override;
    void Stop() override;
    bool IsPlaying() const override;
    double CurrentTime() const override;
    void SetCurrentTime(double seconds) override;
    double Duration() const override;
    void SetVolume(float volume) override;
    float Volume() const override;

    int SampleRate() const;
    // Frames of the file's format as 16-bit stereo: channels 0 and 1, a mono
    // channel in both, float limited to full scale.
    static void ToStereo16(const unsigned char* frames, int count, int channels, int width, bool isFloat,
                           short* out);
    // The current time in frames.
    long long CurrentSample() const;

private:
    struct State;

    explicit WavPlayer(std::unique_ptr<State> state);
    // The device's callback: the next len bytes of output into stream.
    static void Fill(void* state, unsigned char* stream, int len);

    std::unique_ptr<State> m_pState;
};
