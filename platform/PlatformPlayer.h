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

// Makes a player for an open source, of the kind `source` names (none: no
// player). The player reads through the source's descriptor (a duplicate of
// its own), so it plays the bytes that were opened even once the path names
// another file or none; an MP3 player is handed the source's frame table, so
// that it need not read the whole file to seek exactly. `path` names the file
// for an MPEG source without a descriptor (a caller with nothing open). On
// failure it answers null and may set *error to a reason; a player answered
// together with a reason is unusable and is to be released. An installed
// factory is handed the same.
using PlayerFactory = std::function<std::unique_ptr<PlatformPlayer>(const std::string& path,
                                                                    const PlaybackSource& source, std::string* error)>;

std::unique_ptr<PlatformPlayer> CreatePlatformPlayer(const std::string& path, const PlaybackSource& source,
                                                     std::string* error);
// Installs `factory` (an empty one restores the sound player); returns the previous one.
PlayerFactory SetPlayerFactory(PlayerFactory factory);
