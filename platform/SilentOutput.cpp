/*
 * Keeps playback time without making sound: a thread started with the object wakes every 10 ms
 * while playing, turns the real time elapsed into frames at the rate, takes that many from the
 * feed and drops them. The count taken is what HeardFrames reports, so Flush sets it back to zero
 * and Start restarts the clock.
 */
#include "platform/SilentOutput.h"

#include <algorithm>
#include <cmath>

SilentOutput::SilentOutput(long rate, Callbacks callbacks) : m_nRate(rate), m_Callbacks(std::move(callbacks))
{
    m_Thread = std::thread(&SilentOutput::Run, this);
}

SilentOutput::~SilentOutput()
{
    {
        std::lock_guard<std::mutex> lock(m_Mutex);
        // Set under the mutex so that Run cannot miss it between its check and its wait.
        m_bQuit = true;
    }
    m_Changed.notify_all();
    m_Thread.join();
}

void SilentOutput::Run()
{
    std::unique_lock<std::mutex> lock(m_Mutex);
    while (!m_bQuit) {
        if (!m_bPlaying) {
            m_Changed.wait(lock);
            continue;
        }
        m_Changed.wait_for(lock, std::chrono::milliseconds(10));
        if (m_bQuit || !m_bPlaying)
            continue;
        const Clock::time_point now = Clock::now();
        // Fractions carry over: at 44100 Hz, 10.5 ms owes 463.05 frames, so 463 are asked for and
        // 0.05 stays owed.
        m_dOwed += std::chrono::duration<double>(now - m_tLast).count() * static_cast<double>(m_nRate);
        m_tLast = now;
        const int want = static_cast<int>(std::floor(m_dOwed));
        m_Scratch.resize(static_cast<size_t>(std::max(want, 0)) * kChannels);
        const int got = want > 0 && m_Callbacks.feed ? std::clamp(m_Callbacks.feed(m_Scratch.data(), want), 0, want)
                                                     : 0;
        m_nTaken += got;
        if (got < want) {
            // Nothing more was there: the time stands until there is.
            m_dOwed = 0.0;
            if (m_Callbacks.underflow)
                m_Callbacks.underflow();
        } else {
            m_dOwed -= want;
        }
    }
}

void SilentOutput::Lock()
{
    m_Mutex.lock();
}

void SilentOutput::Unlock()
{
    m_Mutex.unlock();
}

bool SilentOutput::Start()
{
    if (!m_bPlaying) {
        m_bPlaying = true;
        // The clock restarts here, so the time spent stopped is never owed.
        m_tLast = Clock::now();
        m_dOwed = 0.0;
        m_Changed.notify_all();
    }
    return true;
}

void SilentOutput::Stop()
{
    m_bPlaying = false;
}

void SilentOutput::Flush()
{
    m_nTaken = 0;
}

bool SilentOutput::HeardFrames(long long* frames) const
{
    *frames = m_nTaken;
    return true;
}
