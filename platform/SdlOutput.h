#pragma once

#include "platform/SoundOutput.h"

#include <cstdint>
#include <memory>
#include <string>

// An SDL2 audio device: where SDL_AUDIODRIVER names SDL's driver (the
// tests' dummy one among them). The device holds about one buffer of about
// 90 ms; what is heard is what was handed to it, up to that buffer ahead,
// and the volume ramps across a buffer so that neither its steps nor a
// start click.
class SdlOutput : public SoundOutput {
public:
    // About 90 ms of audio, as a power of two (4096 frames at 44.1 and 48
    // kHz; SDL rounds other sizes up for most drivers). The device holds
    // about one buffer, so this bounds how late its thread may be woken on a
    // loaded machine before the sound breaks, and how coarse the cursor and
    // the fades follow.
    static int BufferFrames(long rate);

    // Opens the device for `rate`, paused; null with a reason in *error
    // (when given) where SDL has no device to open.
    static std::unique_ptr<SdlOutput> Open(long rate, float volume, Callbacks callbacks, std::string* error);
    ~SdlOutput() override;
    SdlOutput(const SdlOutput&) = delete;
    SdlOutput& operator=(const SdlOutput&) = delete;

    void Lock() override;
    void Unlock() override;
    bool Start() override;
    void Stop() override;
    void Flush() override;
    void Pump() override {}
    void SetVolume(float volume) override;
    bool HeardFrames(long long* frames) const override;
    Fault GetFault() const override { return Fault::kNone; }

    // Scales interleaved samples by a gain moving linearly from g0 to g1
    // across the block.
    static void ApplyGain(int16_t* samples, int frames, float g0, float g1);

private:
    SdlOutput(float volume, Callbacks callbacks);
    static void Fill(void* self, unsigned char* stream, int len);
    void FillBlock(int16_t* out, int frames);

    Callbacks m_Callbacks;
    uint32_t m_nDevice = 0;
    bool m_bAudioInit = false;
    // Under the device's lock, which its callback runs under.
    float m_fVolume = 1.0f;
    float m_fAppliedGain = 1.0f;
    bool m_bFreshStart = true;
    bool m_bGoing = false;
    long long m_nTaken = 0;
};
