#pragma once

#include "platform/SoundOutput.h"

#include <atomic>
#include <memory>

struct pa_context;
struct pa_stream;
struct pa_threaded_mainloop;
struct pa_time_event;
struct pa_mainloop_api;
struct pa_operation;

// A playback stream on a PulseAudio server (PipeWire desktops serve the same
// protocol), through libpulse's threaded main loop. The server holds about
// two seconds of sound, so that a player that is not scheduled for a while
// does not break the sound, while its device runs at a short latency, so
// that a seek, a volume change and a stop are heard at once: the stream
// asks for large requests, and the server sets the device's latency to
// what the stream's target length leaves beside two of them. A corked stream
// takes its whole target before it plays, and starts again that way after
// a flush or a run dry: an underflow is a gap, and skips nothing.
//
// Everything that may wait on the server happens on the main loop's thread:
// the caller of Connect and of every other call never waits for the server.
class PulseOutput : public SoundOutput {
public:
    // How long the server has to answer before it is given up (kNoAnswer).
    static constexpr double kAnswerSeconds = 2.0;

    // Starts connecting to the server the environment names (PULSE_SERVER,
    // else the user's) for a corked stream at `rate` and `volume`, and
    // returns at once; the stream takes sound once the server has answered.
    // It never starts a server. A PULSE_SERVER that can name no server (too
    // long) is never handed to libpulse: the output has failed then.
    static std::unique_ptr<PulseOutput> Connect(long rate, float volume, Callbacks callbacks);
    ~PulseOutput() override;
    PulseOutput(const PulseOutput&) = delete;
    PulseOutput& operator=(const PulseOutput&) = delete;

    void Lock() override;
    void Unlock() override;
    bool Start() override;
    void Stop() override;
    void Flush() override;
    void Pump() override;
    void SetVolume(float volume) override;
    bool HeardFrames(long long* frames) const override;
    Fault GetFault() const override;

    // True once the stream is ready to take sound (lock held).
    bool IsReady() const { return m_bReady; }
    // Waits, without the lock, up to `seconds` for the stream to be ready
    // or to fail; true when ready. For tests and benches: the player never
    // waits.
    bool WaitUntilSettled(double seconds);

private:
    PulseOutput(long rate, float volume, Callbacks callbacks);
    void StartConnect();
    void OpenStream();
    void Fail(Fault fault);
    // Hands the server up to `bytes` from the feed.
    void Take(size_t bytes);

    static void OnConnect(pa_mainloop_api* api, void* self);
    static void OnContextState(pa_context* context, void* self);
    static void OnStreamState(pa_stream* stream, void* self);
    static void OnWritable(pa_stream* stream, size_t bytes, void* self);
    static void OnUnderflow(pa_stream* stream, void* self);

    long m_nRate = 0;
    float m_fVolume = 1.0f;
    Callbacks m_Callbacks;
    pa_threaded_mainloop* m_pLoop = nullptr;
    pa_context* m_pContext = nullptr;
    pa_stream* m_pStream = nullptr;
    pa_time_event* m_pDeadline = nullptr;
    // The timing asked for and not answered yet.
    mutable pa_operation* m_pTiming = nullptr;
    // All below under the loop's lock, but the fault, which is also read
    // without it.
    bool m_bGoing = false;
    bool m_bReady = false;
    bool m_bWantPlaying = false;
    bool m_bCorked = true;
    std::atomic<Fault> m_Fault{Fault::kNone};
    // Frames written since the last flush.
    long long m_nWritten = 0;
};
