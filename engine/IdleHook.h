#pragma once

#include <functional>

// Keeps the application's window alive during long synchronous work of the
// engine. The engine's waiting loops and long scans call RunIdleHook; the
// installed handler runs only on the thread that installed it (never on a
// pre-decoding thread), at most once every kIdleHookIntervalMs and never
// inside itself. Without a handler nothing runs.
using IdleHook = std::function<void()>;

constexpr int kIdleHookIntervalMs = 20;

void RunIdleHook();
// Installs `hook` for the calling thread (an empty one removes it); returns
// the previous one.
IdleHook SetIdleHook(IdleHook hook);
