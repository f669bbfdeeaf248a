#pragma once

#include "engine/PlaybackSource.h"

#include <cstdint>
#include <memory>
#include <string>
#include <vector>

class AudioFile;
class PlatformPlayer;
class PlayerThread;

// The window controller's player: holds at most one loaded platform player,
// loaded once for the open document and kept (with its sound device) until
// the document closes, so that playing starts without reading the file again.
// Positions are int milliseconds; the platform player counts seconds.
class AudioPlayer {
public:
    AudioPlayer();
    ~AudioPlayer();
    AudioPlayer(const AudioPlayer&) = delete;
    AudioPlayer& operator=(const AudioPlayer&) = delete;

    // Loads the file at the path, at time 0 and full volume; whatever was
    // held before is stopped and released first once the file exists.
    // `source`: the open source of the path, which the player then reads
    // (the file exists while it is open), when there is one.
    bool Open(const std::wstring& path, const PlaybackSource& source = {});
    bool IsLoaded() const { return m_pAudioPlayer != nullptr; }
    // Starts when not playing; then the position while playing, else -1
    // (also when the player refuses to play, asked twice).
    int Play();
    // Stops playing; the player stays loaded where it stopped.
    void Stop();
    // Stops and releases the held player.
    void Close();
    // The current time in whole ms while playing, else -1.
    int GetPosition() const;
    // The current time in whole ms, playing or not; -1 with nothing loaded.
    int GetPlacedPosition() const;
    void Seek(int ms);
    bool IsPlaying() const;
    // Clamped to 0..1.
    void SetVolume(double volume);

private:
    PlayerThread* m_pPlayerThread = nullptr;
    AudioFile* m_pAudioFile = nullptr;
    int m_nOffset = 0;
    double m_dVolume = 0.75;
    std::unique_ptr<PlatformPlayer> m_pAudioPlayer;
};
