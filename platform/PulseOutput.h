#pragma once

#include "platform/SoundServer.h"

#include <functional>
#include <memory>
#include <string>

struct pa_context;
struct pa_stream;
struct pa_threaded_mainloop;

// A playback stream on a PulseAudio server (PipeWire desktops serve the same
// protocol), through libpulse's threaded main loop. The server holds two
// seconds of sound (paplay's default), so a player that is not scheduled
// for a while, or stopped, does not break the sound; it starts playing once
// 20 ms are there, so Play costs no start time.
class PulseOutput : public SoundServer {
public:
    // Called on the main loop's thread with the lock held: the server has
    // room, ran out of sound while playing, or has gone (the stream failed).
    struct Callbacks {
        std::function<void()> writable;
        std::function<void()> underflow;
        std::function<void()> failed;
    };

    // Connects to the server the environment names (PULSE_SERVER, else the
    // user's) and opens a corked stream at `rate` and `volume`; null with a
    // reason in *error (when given) where no server answers within two
    // seconds. It never starts a server.
    static std::unique_ptr<PulseOutput> Connect(long rate, float volume, Callbacks callbacks, std::string* error);
    ~PulseOutput() override;
    PulseOutput(const PulseOutput&) = delete;
    PulseOutput& operator=(const PulseOutput&) = delete;

    void Lock() override;
    void Unlock() override;
    size_t WritableFrames() const override;
    void Write(const int16_t* samples, int frames) override;
    void Flush() override;
    void Cork(bool corked) override;
    void SetVolume(float volume) override;
    bool Latency(long long* frames) const override;

private:
    PulseOutput(long rate, Callbacks callbacks);
    // Waits, lock held, until the context or the stream is ready or has
    // failed, or the deadline passed; true when ready.
    bool WaitForContext();
    bool WaitForStream();

    static void OnContextState(pa_context* context, void* self);
    static void OnStreamState(pa_stream* stream, void* self);
    static void OnWritable(pa_stream* stream, size_t bytes, void* self);
    static void OnUnderflow(pa_stream* stream, void* self);

    long m_nRate = 0;
    Callbacks m_Callbacks;
    pa_threaded_mainloop* m_pLoop = nullptr;
    pa_context* m_pContext = nullptr;
    pa_stream* m_pStream = nullptr;
    bool m_bTimedOut = false;
    bool m_bCorked = true;
};
