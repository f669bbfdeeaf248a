#include "platform/WavPlayer.h"

#include "engine/StringConv.h"
#include "engine/formats/wav/WavParser.h"
#include "platform/SdlOutput.h"

#include <SDL.h>

#include <algorithm>
#include <atomic>
#include <cmath>
#include <cstdint>
#include <cstring>
#include <vector>

using namespace SdlOutput;

struct WavPlayer::State {
    WavParser parser;
    SDL_AudioDeviceID device = 0;
    bool audioInit = false;
    long rate = 0;
    long long length = 0;  // frames of the data chunk
    int frameSize = 0;
    int width = 0;
    int channels = 0;
    bool isFloat = false;
    std::vector<uint8_t> block;
    // Guarded by the device lock (the callback runs under it).
    long long position = 0; // frames handed to the device
    float appliedGain = 1.0f;
    bool freshStart = true;
    std::atomic<bool> playing{false};
    std::atomic<bool> ended{false};
    std::atomic<float> volume{1.0f};

    ~State()
    {
        if (device != 0)
            SDL_CloseAudioDevice(device); // waits for a running callback
        if (audioInit)
            SDL_QuitSubSystem(SDL_INIT_AUDIO);
    }

    // Frames of 16-bit stereo into `out`; the count actually read.
    int Read(int16_t* out, int frames)
    {
        const long long left = std::max<long long>(0, length - position);
        const int n = static_cast<int>(std::min<long long>(frames, left));
        if (n <= 0)
            return 0;
        const size_t bytes = static_cast<size_t>(n) * static_cast<size_t>(frameSize);
        if (block.size() < bytes)
            block.resize(bytes);
        const uint64_t at = parser.GetFileInfo()->m_nDataOffset + static_cast<uint64_t>(position) * frameSize;
        const size_t got = parser.ReadAt(block.data(), bytes, at);
        const int whole = static_cast<int>(got / static_cast<size_t>(frameSize));
        WavPlayer::ToStereo16(block.data(), whole, channels, width, isFloat, out);
        position += whole;
        return whole;
    }
};

std::unique_ptr<WavPlayer> WavPlayer::Open(const std::string& path, std::string* error)
{
    if (path.empty()) {
        SetError(error, "no file");
        return nullptr;
    }
    auto state = std::make_unique<State>();
    if (!state->parser.OpenHeader(Utf8ToWString(path))) {
        SetError(error, "not a WAV file that can be read");
        return nullptr;
    }
    const FileInfoStruct* info = state->parser.GetFileInfo();
    state->frameSize = state->parser.FrameSize();
    state->width = info->m_nBitsPerSample / 8;
    state->channels = info->m_nChannels;
    state->isFloat = state->parser.IsFloat();
    state->rate = info->m_nSampleRate;
    if (state->width < 1 || state->width > 4) {
        SetError(error, "unsupported sample width");
        return nullptr;
    }
    state->length = static_cast<long long>(WavParser::AudioBytes(*info) / static_cast<uint64_t>(state->frameSize));

    // SDL would otherwise turn SIGINT and SIGTERM into events nobody reads.
    SDL_SetHint(SDL_HINT_NO_SIGNAL_HANDLERS, "1");
    if (SDL_InitSubSystem(SDL_INIT_AUDIO) != 0) {
        SetError(error, SDL_GetError());
        return nullptr;
    }
    state->audioInit = true;

    SDL_AudioSpec want{};
    want.freq = static_cast<int>(state->rate);
    want.format = AUDIO_S16SYS;
    want.channels = kChannels;
    want.samples = BufferFrames(state->rate);
    want.callback = &WavPlayer::Fill;
    want.userdata = state.get();
    SDL_AudioSpec have{};
    // No changes allowed: SDL converts to whatever the device really plays.
    state->device = SDL_OpenAudioDevice(nullptr, 0, &want, &have, 0);
    if (state->device == 0) {
        SetError(error, SDL_GetError());
        return nullptr;
    }
    return std::unique_ptr<WavPlayer>(new WavPlayer(std::move(state)));
}

void WavPlayer::ToStereo16(const unsigned char* frames, int count, int channels, int width, bool isFloat,
                           short* out)
{
    const size_t frameSize = static_cast<size_t>(channels) * static_cast<size_t>(width);
    const int right = channels > 1 ? 1 : 0;
    for (int i = 0; i < count; ++i) {
        const uint8_t* frame = frames + static_cast<size_t>(i) * frameSize;
        for (int c = 0; c < kChannels; ++c) {
            uint8_t s[2] = {0, 0};
            WavParser::ConvertSample(frame + (c == 0 ? 0 : right) * width, width, isFloat, s, 2);
            out[i * kChannels + c] = static_cast<int16_t>(s[0] | (s[1] << 8));
        }
    }
}

WavPlayer::WavPlayer(std::unique_ptr<State> state) : m_pState(std::move(state)) {}

WavPlayer::~WavPlayer() = default;

void WavPlayer::Fill(void* userdata, unsigned char* stream, int len)
{
    State& s = *static_cast<State*>(userdata);
    if (!s.playing || s.ended) {
        std::memset(stream, 0, static_cast<size_t>(len));
        return;
    }
    const int want = len / kFrameBytes;
    int16_t* out = reinterpret_cast<int16_t*>(stream);
    const int got = s.Read(out, want);
    const size_t filled = static_cast<size_t>(got) * kFrameBytes;
    if (filled < static_cast<size_t>(len)) {
        std::memset(stream + filled, 0, static_cast<size_t>(len) - filled);
        s.ended = true;
        s.playing = false;
    }
    const float target = s.volume;
    // A fresh start rises from silence over its first block, so that starting
    // never clicks.
    const float from = s.freshStart ? 0.0f : s.appliedGain;
    ApplyGain(out, got, from, target);
    s.appliedGain = target;
    s.freshStart = false;
}

bool WavPlayer::Play()
{
    if (m_pState->playing)
        return true;
    SDL_LockAudioDevice(m_pState->device);
    if (m_pState->ended) {
        m_pState->position = 0;
        m_pState->ended = false;
    }
    m_pState->freshStart = true;
    m_pState->playing = true;
    SDL_UnlockAudioDevice(m_pState->device);
    SDL_PauseAudioDevice(m_pState->device, 0);
    return SDL_GetAudioDeviceStatus(m_pState->device) == SDL_AUDIO_PLAYING;
}

void WavPlayer::Pause()
{
    SDL_PauseAudioDevice(m_pState->device, 1);
    m_pState->playing = false;
}

void WavPlayer::Stop()
{
    Pause();
}

bool WavPlayer::IsPlaying() const
{
    return m_pState->playing;
}

long long WavPlayer::CurrentSample() const
{
    SDL_LockAudioDevice(m_pState->device);
    const long long p = m_pState->position;
    SDL_UnlockAudioDevice(m_pState->device);
    return p;
}

double WavPlayer::CurrentTime() const
{
    return static_cast<double>(CurrentSample()) / static_cast<double>(m_pState->rate);
}

void WavPlayer::SetCurrentTime(double seconds)
{
    if (!std::isfinite(seconds))
        return;
    const double frame = std::round(seconds * static_cast<double>(m_pState->rate));
    SDL_LockAudioDevice(m_pState->device);
    m_pState->position = std::clamp<long long>(static_cast<long long>(std::clamp(frame, 0.0, 9.0e15)), 0,
                                               m_pState->length);
    m_pState->ended = false;
    SDL_UnlockAudioDevice(m_pState->device);
}

double WavPlayer::Duration() const
{
    return static_cast<double>(m_pState->length) / static_cast<double>(m_pState->rate);
}

void WavPlayer::SetVolume(float volume)
{
    if (std::isnan(volume))
        volume = 0.0f;
    m_pState->volume = std::clamp(volume, 0.0f, 1.0f);
}

float WavPlayer::Volume() const
{
    return m_pState->volume;
}

int WavPlayer::SampleRate() const
{
    return static_cast<int>(m_pState->rate);
}
