#include "platform/SdlPlayer.h"

#include "platform/SdlOutput.h"

#include <SDL.h>

#include <algorithm>
#include <cmath>
#include <cstring>

using namespace SdlOutput;

SdlPlayer::Source::~Source() = default;

SdlPlayer::SdlPlayer(std::unique_ptr<Source> source) : m_pSource(std::move(source)) {}

SdlPlayer::~SdlPlayer()
{
    // Closed before the source goes: it waits for a running callback.
    if (m_nDevice != 0)
        SDL_CloseAudioDevice(m_nDevice);
    if (m_bAudioInit)
        SDL_QuitSubSystem(SDL_INIT_AUDIO);
}

bool SdlPlayer::OpenDevice(long rate, long long length, std::string* error)
{
    m_nRate = rate;
    m_nLength = length;
    m_nPosition = m_pSource->Seek(0);

    // SDL would otherwise turn SIGINT and SIGTERM into events nobody reads.
    SDL_SetHint(SDL_HINT_NO_SIGNAL_HANDLERS, "1");
    if (SDL_InitSubSystem(SDL_INIT_AUDIO) != 0) {
        SetError(error, SDL_GetError());
        return false;
    }
    m_bAudioInit = true;

    SDL_AudioSpec want{};
    want.freq = static_cast<int>(rate);
    want.format = AUDIO_S16SYS;
    want.channels = kChannels;
    want.samples = BufferFrames(rate);
    want.callback = &SdlPlayer::Fill;
    want.userdata = this;
    SDL_AudioSpec have{};
    // No changes allowed: SDL converts to whatever the device really plays.
    m_nDevice = SDL_OpenAudioDevice(nullptr, 0, &want, &have, 0);
    if (m_nDevice == 0) {
        SetError(error, SDL_GetError());
        return false;
    }
    return true;
}

void SdlPlayer::Fill(void* self, unsigned char* stream, int len)
{
    SdlPlayer& p = *static_cast<SdlPlayer*>(self);
    if (!p.m_bPlaying || p.m_bEnded) {
        std::memset(stream, 0, static_cast<size_t>(len));
        return;
    }
    const int want = len / kFrameBytes;
    int16_t* out = reinterpret_cast<int16_t*>(stream);
    const int got = std::clamp(p.m_pSource->Render(p.m_nPosition, out, want), 0, want);
    const size_t filled = static_cast<size_t>(got) * kFrameBytes;
    if (filled < static_cast<size_t>(len)) {
        std::memset(stream + filled, 0, static_cast<size_t>(len) - filled);
        p.m_bEnded = true;
        p.m_bPlaying = false;
    }
    const float target = p.m_fVolume;
    // A fresh start rises from silence over its first block, so that starting
    // never clicks, nor sounds what stood before the first seek landed.
    const float from = p.m_bFreshStart ? 0.0f : p.m_fAppliedGain;
    ApplyGain(out, got, from, target);
    p.m_fAppliedGain = target;
    p.m_bFreshStart = false;
    p.m_nPosition += got;
    if (p.m_Observer)
        p.m_Observer(out, want);
}

bool SdlPlayer::Play()
{
    if (m_bPlaying)
        return true;
    SDL_LockAudioDevice(m_nDevice);
    if (m_bEnded) {
        m_nPosition = m_pSource->Seek(0);
        m_bEnded = false;
    }
    m_bFreshStart = true;
    m_bPlaying = true;
    SDL_UnlockAudioDevice(m_nDevice);
    SDL_PauseAudioDevice(m_nDevice, 0);
    return SDL_GetAudioDeviceStatus(m_nDevice) == SDL_AUDIO_PLAYING;
}

void SdlPlayer::Pause()
{
    SDL_PauseAudioDevice(m_nDevice, 1);
    m_bPlaying = false;
}

void SdlPlayer::Stop()
{
    Pause();
}

bool SdlPlayer::IsPlaying() const
{
    return m_bPlaying;
}

long long SdlPlayer::CurrentSample() const
{
    SDL_LockAudioDevice(m_nDevice);
    const long long p = m_nPosition;
    SDL_UnlockAudioDevice(m_nDevice);
    return p;
}

double SdlPlayer::CurrentTime() const
{
    return static_cast<double>(CurrentSample()) / static_cast<double>(m_nRate);
}

void SdlPlayer::SetCurrentTime(double seconds)
{
    if (!std::isfinite(seconds))
        return;
    const double frame = std::clamp(std::round(seconds * static_cast<double>(m_nRate)), 0.0, 9.0e15);
    SDL_LockAudioDevice(m_nDevice);
    m_nPosition = m_pSource->Seek(std::clamp<long long>(static_cast<long long>(frame), 0, m_nLength));
    m_bEnded = false;
    SDL_UnlockAudioDevice(m_nDevice);
}

double SdlPlayer::Duration() const
{
    return static_cast<double>(m_nLength) / static_cast<double>(m_nRate);
}

void SdlPlayer::SetVolume(float volume)
{
    if (std::isnan(volume))
        volume = 0.0f;
    m_fVolume = std::clamp(volume, 0.0f, 1.0f);
}

float SdlPlayer::Volume() const
{
    return m_fVolume;
}

int SdlPlayer::SampleRate() const
{
    return static_cast<int>(m_nRate);
}

void SdlPlayer::SetBlockObserver(BlockObserver observer)
{
    SDL_LockAudioDevice(m_nDevice);
    m_Observer = std::move(observer);
    SDL_UnlockAudioDevice(m_nDevice);
}
