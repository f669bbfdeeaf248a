#pragma once

#include "platform/PlatformPlayer.h"

#include <atomic>
#include <cstdint>
#include <functional>
#include <memory>
#include <string>

// The transport the MP3 and WAV players share: an SDL2 audio device that
// plays interleaved 16-bit stereo from a source, with the current time in
// sample frames, play, pause, seek, the end, and a volume that ramps so that
// neither its steps nor a start click. The device stays open, paused or
// playing, as long as the player lives.
class SdlPlayer : public PlatformPlayer {
public:
    // What a player reads its sound from. Both calls come under the device's
    // lock (Render on the device's thread).
    class Source {
    public:
        virtual ~Source();
        // Up to `frames` stereo frames from `position` into `out`; the count
        // written, fewer at the end of the file.
        virtual int Render(long long position, int16_t* out, int frames) = 0;
        // Moves to `frame`, already within the file; the frame reached.
        virtual long long Seek(long long frame) = 0;
    };

    ~SdlPlayer() override;
    SdlPlayer(const SdlPlayer&) = delete;
    SdlPlayer& operator=(const SdlPlayer&) = delete;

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
    // The current time in frames: those handed to the device, which runs up
    // to one device buffer (about 46 ms) ahead of what is heard.
    long long CurrentSample() const;
    // Called on the device's thread with each block handed to the device
    // (interleaved stereo, after the volume); an empty one removes it.
    using BlockObserver = std::function<void(const int16_t* samples, int frames)>;
    void SetBlockObserver(BlockObserver observer);

protected:
    explicit SdlPlayer(std::unique_ptr<Source> source);
    // Opens the sound device for `length` frames at `rate`, paused at 0;
    // false with a reason in *error (when given).
    bool OpenDevice(long rate, long long length, std::string* error);
    Source* GetSource() const { return m_pSource.get(); }

private:
    // The device's callback: the next len bytes of output into stream.
    static void Fill(void* self, unsigned char* stream, int len);

    std::unique_ptr<Source> m_pSource;
    uint32_t m_nDevice = 0;
    bool m_bAudioInit = false;
    long m_nRate = 0;
    long long m_nLength = 0;
    // Guarded by the device lock (the callback runs under it).
    long long m_nPosition = 0;
    float m_fAppliedGain = 1.0f;
    bool m_bFreshStart = true;
    BlockObserver m_Observer;
    std::atomic<bool> m_bPlaying{false};
    std::atomic<bool> m_bEnded{false};
    std::atomic<float> m_fVolume{1.0f};
};
