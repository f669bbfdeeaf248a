#pragma once

#include "platform/SoundOutput.h"

#include <chrono>
#include <condition_variable>
#include <mutex>
#include <thread>
#include <vector>

// An output that plays nothing and only keeps the time: a thread of its own
// takes the frames that real time has played, every 10 ms, and drops them.
// Where the sound server does not answer, the player goes on through it in
// silence, the cursor moving, rather than ask the server again.
class SilentOutput : public SoundOutput {
public:
    explicit SilentOutput(long rate, Callbacks callbacks);
    ~SilentOutput() override;
    SilentOutput(const SilentOutput&) = delete;
    SilentOutput& operator=(const SilentOutput&) = delete;

    void Lock() override;
    void Unlock() override;
    bool Start() override;
    void Stop() override;
    void Flush() override;
    void Pump() override {}
    void SetVolume(float) override {}
    bool HeardFrames(long long* frames) const override;
    Fault GetFault() const override { return Fault::kNone; }

private:
    using Clock = std::chrono::steady_clock;
    void Run();

    long m_nRate = 0;
    Callbacks m_Callbacks;
    std::mutex m_Mutex;
    std::condition_variable m_Changed;
    bool m_bPlaying = false;
    bool m_bQuit = false;
    Clock::time_point m_tLast;
    double m_dOwed = 0.0;
    long long m_nTaken = 0;
    std::vector<int16_t> m_Scratch;
    std::thread m_Thread;
};
