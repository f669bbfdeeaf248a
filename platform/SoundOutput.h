#pragma once

#include <cstdint>
#include <functional>

// Where the player's sound goes: interleaved signed 16-bit stereo at the
// player's rate, which the output takes through a feed when it has room and
// plays out on a thread of its own. Its implementations: a stream on the
// desktop's sound server (PulseOutput), an SDL2 audio device (SdlOutput) and
// a clock that only counts the time (SilentOutput).
//
// Every call but the constructor's and the destructor's is made with the
// output's lock held (Lock); the callbacks run with it held too, on the
// output's thread, or on the caller's inside Pump. Once the destructor has
// begun, no callback runs on any thread.
class SoundOutput {
public:
    static constexpr int kChannels = 2;
    static constexpr int kFrameBytes = kChannels * static_cast<int>(sizeof(int16_t));

    struct Callbacks {
        // Up to `frames` frames into `out`; the count given. Fewer than asked
        // means nothing more is there yet.
        std::function<int(int16_t* out, int frames)> feed;
        // The output ran out of sound while playing: a gap is heard.
        std::function<void()> underflow;
    };

    virtual ~SoundOutput();

    virtual void Lock() = 0;
    virtual void Unlock() = 0;
    // Plays on from where it stands; false when the output refuses.
    virtual bool Start() = 0;
    // Stands still, keeping what it holds.
    virtual void Stop() = 0;
    // Drops what it holds unheard; the frames heard count from 0 again, and
    // what it takes next is heard next.
    virtual void Flush() = 0;
    // Takes what it has room for now (the feed has more).
    virtual void Pump() = 0;
    // Linear, 0..1: applies to what is heard from now on, what the output
    // already holds included.
    virtual void SetVolume(float volume) = 0;
    // Frames taken since the last flush that have been heard; false while
    // the output does not know (just after a flush, or not connected yet).
    virtual bool HeardFrames(long long* frames) const = 0;
    // Why nothing more is heard, if so.
    enum class Fault {
        kNone,
        // It played, then went away (a sound server restarted or killed).
        kGone,
        // Nobody was there to take it (no server, or it refused).
        kRefused,
        // Something took the connection and never answered in time, or the
        // name given for the server is not one: not to be asked again.
        kNoAnswer,
    };
    virtual Fault GetFault() const = 0;
};
