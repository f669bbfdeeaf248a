/*
 * Keeps one process-wide handler record behind a mutex. SetIdleHook stores the hook, the
 * installing thread and a zeroed last-run time. RunIdleHook checks the thread, the interval and
 * reentry under the lock, copies the hook, runs the copy unlocked, then clears the running flag
 * and stamps the time.
 */
#include "engine/IdleHook.h"

#include <chrono>
#include <mutex>
#include <thread>

namespace {

using Clock = std::chrono::steady_clock;

struct Installed {
    std::mutex mutex;
    IdleHook hook;
    std::thread::id thread;
    Clock::time_point last;
    bool running = false;
};

Installed& State()
{
    static Installed state;
    return state;
}

} // namespace

void RunIdleHook()
{
    Installed& s = State();
    IdleHook hook;
    {
        std::lock_guard<std::mutex> lock(s.mutex);
        if (!s.hook || s.running || s.thread != std::this_thread::get_id())
            return;
        const Clock::time_point now = Clock::now();
        if (now - s.last < std::chrono::milliseconds(kIdleHookIntervalMs))
            return;
        s.running = true;
        hook = s.hook;
    }
    // The hook may install another one; the copy runs to its end either way.
    hook();
    // The time is stamped after the hook returns, so the interval counts from the end of a run,
    // not from its start.
    std::lock_guard<std::mutex> lock(s.mutex);
    s.running = false;
    s.last = Clock::now();
}

IdleHook SetIdleHook(IdleHook hook)
{
    Installed& s = State();
    std::lock_guard<std::mutex> lock(s.mutex);
    IdleHook previous = std::move(s.hook);
    s.hook = std::move(hook);
    s.thread = std::this_thread::get_id();
    // A new hook runs at its first chance.
    s.last = Clock::time_point();
    return previous;
}
