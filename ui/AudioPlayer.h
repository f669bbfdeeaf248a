#pragma once

#include <memory>
#include <string>

class AudioFile;
class PlatformPlayer;
class PlayerThread;

// The window controller's player: holds at most one loaded platform player.
// Positions are int milliseconds; the platform player counts seconds.
class AudioPlayer {
public:
    AudioPlayer();
    ~AudioPlayer();
    AudioPlayer(const AudioPlayer&) = delete;
    AudioPlayer& operator=(const AudioPlayer&) = delete;

    // Loads the file at the path, at time 0 and full volume; whatever was
    // held before is stopped and released first once the file exists.
    bool Open(const std::wstring& path);
    // Starts when not playing; then the position while playing, else -1.
    int Play();
    // Stops and releases the held player.
    void Stop();
    // The current time in whole ms while playing, else -1.
    int GetPosition() const;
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
