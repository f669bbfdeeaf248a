#pragma once

#include "platform/PlatformPlayer.h"

#include <unistd.h>

#include <cstdint>
#include <memory>
#include <string>
#include <vector>

// What a fake platform player does and what was done to it. Tests change
// the fields while the player lives (its owner never shows it to them).
struct FakePlayerScript {
    // Open: no player, or a player together with a reason.
    bool failOpen = false;
    bool errorWithPlayer = false;
    std::vector<std::string> opened;
    // The frame table each open was given.
    std::vector<std::vector<uint32_t>> frameTables;
    // The bytes each open's source read through its descriptor at the open
    // (empty without one).
    std::vector<std::vector<unsigned char>> sourceBytes;
    int alive = 0;

    bool playing = false;
    double time = 0.0;
    float volume = -1.0f;
    // The volume when Play was last called.
    float volumeAtPlay = -1.0f;
    int playCalls = 0;
    int stopCalls = 0;
    // A seek lands this much before the place asked for: a player that has
    // not reached it when Play returns.
    double seekShortfall = 0.0;
    std::vector<double> timesSet;
    std::vector<float> volumesSet;
};

class FakePlatformPlayer : public PlatformPlayer {
public:
    explicit FakePlatformPlayer(std::shared_ptr<FakePlayerScript> script) : m_Script(std::move(script))
    {
        ++m_Script->alive;
    }
    ~FakePlatformPlayer() override { --m_Script->alive; }

    bool Play() override
    {
        m_Script->volumeAtPlay = m_Script->volume;
        ++m_Script->playCalls;
        m_Script->playing = true;
        return true;
    }
    void Pause() override { m_Script->playing = false; }
    void Stop() override
    {
        ++m_Script->stopCalls;
        m_Script->playing = false;
    }
    bool IsPlaying() const override { return m_Script->playing; }
    double CurrentTime() const override { return m_Script->time; }
    void SetCurrentTime(double seconds) override
    {
        m_Script->time = seconds > m_Script->seekShortfall ? seconds - m_Script->seekShortfall : 0.0;
        m_Script->timesSet.push_back(seconds);
    }
    double Duration() const override { return 0.0; }
    void SetVolume(float volume) override
    {
        m_Script->volume = volume;
        m_Script->volumesSet.push_back(volume);
    }
    float Volume() const override { return m_Script->volume; }

private:
    std::shared_ptr<FakePlayerScript> m_Script;
};

// Every byte of the file open on `fd`, read by position; empty for -1.
inline std::vector<unsigned char> ReadDescriptor(int fd)
{
    std::vector<unsigned char> bytes;
    unsigned char block[65536];
    for (ssize_t n; fd >= 0 && (n = ::pread(fd, block, sizeof block, static_cast<off_t>(bytes.size()))) > 0;)
        bytes.insert(bytes.end(), block, block + n);
    return bytes;
}

// Installs a factory of fake players for its lifetime.
class ScopedFakePlayers {
public:
    ScopedFakePlayers() : m_Script(std::make_shared<FakePlayerScript>())
    {
        auto script = m_Script;
        m_Previous = SetPlayerFactory([script](const std::string& path, const PlaybackSource& source,
                                               std::string* error) -> std::unique_ptr<PlatformPlayer> {
            script->opened.push_back(path);
            script->frameTables.push_back(source.m_FrameOffsets);
            script->sourceBytes.push_back(ReadDescriptor(source.m_nDescriptor));
            if (script->failOpen) {
                *error = "cannot play";
                return nullptr;
            }
            if (script->errorWithPlayer)
                *error = "cannot play";
            return std::make_unique<FakePlatformPlayer>(script);
        });
    }
    ~ScopedFakePlayers() { SetPlayerFactory(m_Previous); }
    ScopedFakePlayers(const ScopedFakePlayers&) = delete;
    ScopedFakePlayers& operator=(const ScopedFakePlayers&) = delete;

    FakePlayerScript& Script() { return *m_Script; }

private:
    std::shared_ptr<FakePlayerScript> m_Script;
    PlayerFactory m_Previous;
};
