#pragma once

#include <cstddef>
#include <cstdint>

// A playback stream on a sound server, as the player uses it: interleaved
// signed 16-bit stereo at the player's rate, which the server buffers deeply
// and plays out on threads of its own. The player writes when the server
// says it has room, and reads back the latency to tell what is heard.
//
// Every call is made with the stream's lock held (Lock); the server calls
// the player back (its room and its underflows) with the lock held too.
class SoundServer {
public:
    virtual ~SoundServer();

    virtual void Lock() = 0;
    virtual void Unlock() = 0;
    // Frames the server has asked for and not been given yet.
    virtual size_t WritableFrames() const = 0;
    // Appends `frames` to what the server plays, after what was written before.
    virtual void Write(const int16_t* samples, int frames) = 0;
    // Drops everything written that has not been heard yet; what is written
    // next is heard at once.
    virtual void Flush() = 0;
    // A corked stream stands still, its buffer kept; uncorked it plays on.
    virtual void Cork(bool corked) = 0;
    // The stream's own volume on the server (linear, 0..1): it applies to
    // what is heard from now on, the buffered sound included.
    virtual void SetVolume(float volume) = 0;
    // Frames between the end of what was written and what is heard now (the
    // server's playback time and its device's latency), negative once the
    // server has played past the end; false while the server does not know
    // it yet (just after a flush).
    virtual bool Latency(long long* frames) const = 0;
};
