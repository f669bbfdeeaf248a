/*
 * Plays 16-bit interleaved sound through an SDL audio device whose callback pulls frames from the
 * feed callback. Open initializes SDL audio and opens the device paused; Start and Stop unpause
 * and pause it, while FillBlock fills each device block, pads it with silence, ramps the gain and
 * counts frames taken. State the callback reads is changed under the device's lock, which Lock and
 * Unlock expose; the destructor raises m_bGoing under it before closing so a late callback feeds
 * nothing.
 */
#include "platform/SdlOutput.h"

#include <SDL.h>

#include <algorithm>
#include <cmath>
#include <cstring>

int SdlOutput::BufferFrames(long rate)
{
    // Doubling from 256 until past a twelfth of a second: at 44100 Hz, 3675 is first passed at
    // 4096; never above 16384.
    int n = 256;
    while (n < 16384 && n < rate / 12)
        n *= 2;
    return n;
}

SdlOutput::SdlOutput(float volume, Callbacks callbacks)
    : m_Callbacks(std::move(callbacks))
    , m_fVolume(volume)
    , m_fAppliedGain(volume)
{
}

std::unique_ptr<SdlOutput> SdlOutput::Open(long rate, float volume, Callbacks callbacks, std::string* error)
{
    std::unique_ptr<SdlOutput> out(new SdlOutput(volume, std::move(callbacks)));
    // SDL would otherwise turn SIGINT and SIGTERM into events nobody reads.
    SDL_SetHint(SDL_HINT_NO_SIGNAL_HANDLERS, "1");
    if (SDL_InitSubSystem(SDL_INIT_AUDIO) != 0) {
        if (error)
            *error = SDL_GetError();
        return nullptr;
    }
    // From here a failed open still quits the subsystem in the destructor.
    out->m_bAudioInit = true;
    SDL_AudioSpec want{};
    want.freq = static_cast<int>(rate);
    want.format = AUDIO_S16SYS;
    want.channels = kChannels;
    want.samples = static_cast<Uint16>(BufferFrames(rate));
    want.callback = &SdlOutput::Fill;
    want.userdata = out.get();
    SDL_AudioSpec have{};
    // No changes allowed: SDL converts to whatever the device really plays.
    out->m_nDevice = SDL_OpenAudioDevice(nullptr, 0, &want, &have, 0);
    if (out->m_nDevice == 0) {
        if (error)
            *error = SDL_GetError();
        return nullptr;
    }
    return out;
}

SdlOutput::~SdlOutput()
{
    if (m_nDevice != 0) {
        SDL_LockAudioDevice(m_nDevice);
        m_bGoing = true;
        SDL_UnlockAudioDevice(m_nDevice);
        // Waits for a running callback.
        SDL_CloseAudioDevice(m_nDevice);
    }
    if (m_bAudioInit)
        SDL_QuitSubSystem(SDL_INIT_AUDIO);
}

void SdlOutput::Fill(void* self, unsigned char* stream, int len)
{
    // SDL gives the block's length in bytes.
    static_cast<SdlOutput*>(self)->FillBlock(reinterpret_cast<int16_t*>(stream), len / kFrameBytes);
}

void SdlOutput::FillBlock(int16_t* out, int frames)
{
    // A feed that claims more than the block or a negative count is held to 0..frames.
    const int got = m_bGoing || !m_Callbacks.feed ? 0 : std::clamp(m_Callbacks.feed(out, frames), 0, frames);
    std::memset(out + static_cast<size_t>(got) * kChannels, 0, static_cast<size_t>(frames - got) * kFrameBytes);
    // A fresh start rises from silence over its first block, so that
    // starting never clicks.
    const float from = m_bFreshStart ? 0.0f : m_fAppliedGain;
    ApplyGain(out, got, from, m_fVolume);
    m_fAppliedGain = m_fVolume;
    m_bFreshStart = false;
    m_nTaken += got;
    // A short block is an underflow, except while closing.
    if (got < frames && !m_bGoing && m_Callbacks.underflow)
        m_Callbacks.underflow();
}

void SdlOutput::Lock()
{
    SDL_LockAudioDevice(m_nDevice);
}

void SdlOutput::Unlock()
{
    SDL_UnlockAudioDevice(m_nDevice);
}

bool SdlOutput::Start()
{
    m_bFreshStart = true;
    SDL_PauseAudioDevice(m_nDevice, 0);
    return SDL_GetAudioDeviceStatus(m_nDevice) == SDL_AUDIO_PLAYING;
}

void SdlOutput::Stop()
{
    SDL_PauseAudioDevice(m_nDevice, 1);
}

void SdlOutput::Flush()
{
    // Only restarts the count HeardFrames reports.
    m_nTaken = 0;
}

void SdlOutput::SetVolume(float volume)
{
    m_fVolume = volume;
}

bool SdlOutput::HeardFrames(long long* frames) const
{
    *frames = m_nTaken;
    return true;
}

void SdlOutput::ApplyGain(int16_t* samples, int frames, float g0, float g1)
{
    if (frames <= 0 || (g0 == 1.0f && g1 == 1.0f))
        return;
    for (int i = 0; i < frames; ++i) {
        // The gain ends at g1 on the last frame: g0 0, g1 1 over 4 frames gives 0.25, 0.5, 0.75,
        // 1.
        const float g = g0 + (g1 - g0) * static_cast<float>(i + 1) / static_cast<float>(frames);
        for (int c = 0; c < kChannels; ++c) {
            int16_t& s = samples[i * kChannels + c];
            const long v = std::lrint(static_cast<float>(s) * g);
            s = static_cast<int16_t>(std::clamp<long>(v, INT16_MIN, INT16_MAX));
        }
    }
}
