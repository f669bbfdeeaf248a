#include "ui/AudioPlayer.h"

#include "engine/StringConv.h"
#include "platform/PlatformPlayer.h"

#include <boost/filesystem/operations.hpp>

#include <algorithm>
#include <cmath>

AudioPlayer::AudioPlayer() = default;

AudioPlayer::~AudioPlayer()
{
    Close();
}

bool AudioPlayer::Open(const std::wstring& path, const PlaybackSource& source)
{
    if (path.empty())
        return false;
    const std::string utf8 = WStringToUtf8(path);
    if (utf8.empty())
        return false;
    // A source that is open is there, whatever its path names by now.
    if (source.m_nDescriptor < 0) {
        boost::system::error_code ec;
        const bool exists = boost::filesystem::exists(ToPath(path), ec);
        if (ec || !exists)
            return false;
    }
    Close();

    std::string error;
    std::unique_ptr<PlatformPlayer> player = CreatePlatformPlayer(utf8, source, &error);
    if (!player || !error.empty())
        return false;
    player->SetCurrentTime(0.0);
    player->SetVolume(1.0f);
    m_pAudioPlayer = std::move(player);
    return true;
}

int AudioPlayer::Play()
{
    if (m_pAudioPlayer && !m_pAudioPlayer->IsPlaying() && !m_pAudioPlayer->Play()) {
        // A player that found its output gone has made a new one by now:
        // once more, through it, before playback counts as refused.
        if (!m_pAudioPlayer->Play())
            return -1;
    }
    return GetPosition();
}

void AudioPlayer::Stop()
{
    if (m_pAudioPlayer)
        m_pAudioPlayer->Stop();
}

void AudioPlayer::Close()
{
    if (!m_pAudioPlayer)
        return;
    m_pAudioPlayer->Stop();
    m_pAudioPlayer.reset();
}

int AudioPlayer::GetPosition() const
{
    if (!m_pAudioPlayer || !m_pAudioPlayer->IsPlaying())
        return -1;
    return GetPlacedPosition();
}

int AudioPlayer::GetPlacedPosition() const
{
    if (!m_pAudioPlayer)
        return -1;
    const double ms = std::trunc(m_pAudioPlayer->CurrentTime() * 1000.0);
    // A time past what an int holds is no position.
    if (!(ms >= -2147483648.0 && ms <= 2147483647.0))
        return -1;
    return static_cast<int>(ms);
}

void AudioPlayer::Seek(int ms)
{
    if (m_pAudioPlayer)
        m_pAudioPlayer->SetCurrentTime(ms / 1000.0);
}

bool AudioPlayer::IsPlaying() const
{
    return m_pAudioPlayer && m_pAudioPlayer->IsPlaying();
}

void AudioPlayer::SetVolume(double volume)
{
    if (!m_pAudioPlayer)
        return;
    m_pAudioPlayer->SetVolume(static_cast<float>(std::clamp(volume, 0.0, 1.0)));
}
