#pragma once

#include "engine/PlaybackSource.h"

#include <cstdint>
#include <functional>
#include <memory>
#include <string>
#include <vector>

// The desktop's audio file player: one loaded file, played once at normal
// speed. Times are seconds on the file's own time line; a new player stands
// at 0 with volume 1 and is not playing.
class PlatformPlayer {
public:
    virtual ~PlatformPlayer() = default;

    // Starts or resumes at the current time; false when the sound device refuses.
    virtual bool Play() = 0;
    // Both halt output and keep the current time.
    virtual void Pause() = 0;
    virtual void Stop() = 0;
    // False after Pause, Stop or once the end of the file has been reached.
    virtual bool IsPlaying() const = 0;
    virtual double CurrentTime() const = 0;
    // Takes effect before it returns: the next CurrentTime answers the new place.
    virtual void SetCurrentTime(double seconds) = 0;
    virtual double Duration() const = 0;
    // Linear gain, limited to 0..1.
    virtual void SetVolume(float volume) = 0;
    virtual float Volume() const = 0;
};

// Makes a player for the file at a UTF-8 path, of the kind `source` names
// (none: no player). Its frame offsets are the file's frame table when the
// caller has one (the byte offset of each MP3 audio frame, in order; empty
// otherwise), so that the player need not read the whole file to seek
// exactly. On failure it answers null and may set *error to a reason; a
// player answered together with a reason is unusable and is to be released.
// An installed factory is handed the path and the frame offsets.
using PlayerFactory = std::function<std::unique_ptr<PlatformPlayer>(
    const std::string& path, const std::vector<uint32_t>& frameOffsets, std::string* error)>;

std::unique_ptr<PlatformPlayer> CreatePlatformPlayer(const std::string& path, const PlaybackSource& source,
                                                     std::string* error);
// Installs `factory` (an empty one restores the sound player); returns the previous one.
PlayerFactory SetPlayerFactory(PlayerFactory factory);
