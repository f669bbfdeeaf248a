#include "platform/Mp3Player.h"
#include "platform/SdlOutput.h"

#include <SDL.h>
#include <mpg123.h>

#include <fcntl.h>
#include <sys/stat.h>
#include <unistd.h>

#include <algorithm>
#include <atomic>
#include <cerrno>
#include <cmath>
#include <cstdint>
#include <cstring>

namespace {

struct HandleDeleter {
    void operator()(mpg123_handle* h) const { mpg123_delete(h); }
};
using HandlePtr = std::unique_ptr<mpg123_handle, HandleDeleter>;

using namespace SdlOutput;

// The file as libmpg123 reads it, counting what it reads.
struct FileReader {
    int fd = -1;
    std::atomic<long long> bytesRead{0};

    ~FileReader()
    {
        if (fd >= 0)
            ::close(fd);
    }

    static ssize_t Read(void* self, void* buffer, size_t count)
    {
        auto* reader = static_cast<FileReader*>(self);
        ssize_t n;
        do {
            n = ::read(reader->fd, buffer, count);
        } while (n < 0 && errno == EINTR);
        if (n > 0)
            reader->bytesRead += n;
        return n;
    }

    static off_t Seek(void* self, off_t offset, int whence)
    {
        return ::lseek(static_cast<FileReader*>(self)->fd, offset, whence);
    }
};

// A frame table fits a file when its offsets rise strictly and lie inside it.
bool FitsFile(const std::vector<uint32_t>& offsets, long long fileSize)
{
    if (offsets.empty() || static_cast<long long>(offsets.back()) >= fileSize)
        return false;
    return std::adjacent_find(offsets.begin(), offsets.end(),
                              [](uint32_t a, uint32_t b) { return b <= a; }) == offsets.end();
}

} // namespace

struct Mp3Player::State {
    // Declared before the handle, which reads through it until it is deleted.
    FileReader reader;
    HandlePtr handle;
    SDL_AudioDeviceID device = 0;
    bool audioInit = false;
    long rate = 0;
    long long length = 0;        // samples
    // Guarded by the device lock (the callback runs under it).
    long long position = 0;      // samples handed to the device
    float appliedGain = 1.0f;
    bool freshStart = true;
    BlockObserver observer;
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

    // Caller holds the device lock, or the device is not open yet.
    void SeekTo(long long sample)
    {
        sample = std::clamp<long long>(sample, 0, length);
        const off_t at = mpg123_seek(handle.get(), static_cast<off_t>(sample), SEEK_SET);
        position = at >= 0 ? static_cast<long long>(at) : sample;
        ended = false;
    }
};

std::unique_ptr<Mp3Player> Mp3Player::Open(const std::string& path, std::string* error)
{
    return Open(path, {}, error);
}

std::unique_ptr<Mp3Player> Mp3Player::Open(const std::string& path,
                                           const std::vector<uint32_t>& frameOffsets,
                                           std::string* error)
{
    if (path.empty()) {
        SetError(error, "no file");
        return nullptr;
    }
    auto state = std::make_unique<State>();
    state->reader.fd = ::open(path.c_str(), O_RDONLY | O_CLOEXEC);
    struct stat info{};
    if (state->reader.fd < 0 || ::fstat(state->reader.fd, &info) != 0) {
        SetError(error, std::strerror(errno));
        return nullptr;
    }
    if (!S_ISREG(info.st_mode)) {
        SetError(error, "not a file");
        return nullptr;
    }

    int err = MPG123_OK;
    state->handle.reset(mpg123_new(nullptr, &err));
    mpg123_handle* h = state->handle.get();
    if (!h) {
        SetError(error, mpg123_plain_strerror(err));
        return nullptr;
    }
    // Quiet: the library would print resync notes for damaged frames.
    // No gapless trimming: sample 0 is the first sample of the first audio
    // frame, which is where the waveform's time line starts too.
    mpg123_param(h, MPG123_ADD_FLAGS, MPG123_QUIET | MPG123_FORCE_STEREO, 0);
    mpg123_param(h, MPG123_REMOVE_FLAGS, MPG123_GAPLESS, 0);
    mpg123_format_none(h);
    const long* rates = nullptr;
    size_t rateCount = 0;
    mpg123_rates(&rates, &rateCount);
    for (size_t i = 0; i < rateCount; ++i)
        mpg123_format(h, rates[i], MPG123_STEREO, MPG123_ENC_SIGNED_16);

    // The reader belongs to the state; libmpg123 only borrows it.
    if (mpg123_replace_reader_handle(h, &FileReader::Read, &FileReader::Seek, nullptr) != MPG123_OK
        || mpg123_open_handle(h, &state->reader) != MPG123_OK) {
        SetError(error, mpg123_strerror(h));
        return nullptr;
    }
    // mpg123_open accepts any file; only the format shows whether it holds
    // audio. Reading it decodes the first frame's header.
    long rate = 0;
    int channels = 0;
    int encoding = 0;
    if (mpg123_getformat(h, &rate, &channels, &encoding) != MPG123_OK || rate <= 0 ||
        channels != kChannels || encoding != MPG123_ENC_SIGNED_16) {
        SetError(error, "not an MPEG audio file");
        return nullptr;
    }
    // libmpg123 numbers the frames as the scanner does (a VBR header frame
    // is not one); a table whose first frame is not where libmpg123 found
    // its own would make every seek land on the wrong frame.
    const bool useTable = FitsFile(frameOffsets, static_cast<long long>(info.st_size))
                          && mpg123_framepos(h) == static_cast<off_t>(frameOffsets.front());
    if (useTable) {
        std::vector<off_t> index(frameOffsets.begin(), frameOffsets.end());
        const int spf = mpg123_spf(h);
        if (spf <= 0 || mpg123_set_index(h, index.data(), 1, index.size()) != MPG123_OK) {
            SetError(error, mpg123_strerror(h));
            return nullptr;
        }
        state->length = static_cast<long long>(spf) * static_cast<long long>(index.size());
    } else {
        // The full scan gives the exact length and the frame index that makes
        // every later seek exact, VBR files included.
        if (mpg123_scan(h) != MPG123_OK) {
            SetError(error, mpg123_strerror(h));
            return nullptr;
        }
        state->length = std::max<long long>(0, static_cast<long long>(mpg123_length(h)));
    }
    state->rate = rate;
    state->SeekTo(0);

    // SDL would otherwise turn SIGINT and SIGTERM into events nobody reads.
    SDL_SetHint(SDL_HINT_NO_SIGNAL_HANDLERS, "1");
    if (SDL_InitSubSystem(SDL_INIT_AUDIO) != 0) {
        SetError(error, SDL_GetError());
        return nullptr;
    }
    state->audioInit = true;

    SDL_AudioSpec want{};
    want.freq = static_cast<int>(rate);
    want.format = AUDIO_S16SYS;
    want.channels = kChannels;
    want.samples = BufferFrames(rate);
    want.callback = &Mp3Player::Fill;
    want.userdata = state.get();
    SDL_AudioSpec have{};
    // No changes allowed: SDL converts to whatever the device really plays.
    state->device = SDL_OpenAudioDevice(nullptr, 0, &want, &have, 0);
    if (state->device == 0) {
        SetError(error, SDL_GetError());
        return nullptr;
    }
    return std::unique_ptr<Mp3Player>(new Mp3Player(std::move(state)));
}

Mp3Player::Mp3Player(std::unique_ptr<State> state) : m_pState(std::move(state)) {}

Mp3Player::~Mp3Player() = default;

void Mp3Player::Fill(void* userdata, unsigned char* stream, int len)
{
    State& s = *static_cast<State*>(userdata);
    if (!s.playing || s.ended) {
        std::memset(stream, 0, static_cast<size_t>(len));
        return;
    }
    size_t got = 0;
    const size_t want = static_cast<size_t>(len);
    int idle = 0;
    while (got < want) {
        size_t done = 0;
        const int r = mpg123_read(s.handle.get(), stream + got, want - got, &done);
        got += done;
        if (r == MPG123_DONE || (r != MPG123_OK && r != MPG123_NEW_FORMAT))
            break;
        // A read that makes no progress twice over means the stream is stuck.
        idle = done == 0 ? idle + 1 : 0;
        if (idle > 2)
            break;
    }
    got -= got % kFrameBytes;
    if (got < want) {
        std::memset(stream + got, 0, want - got);
        s.ended = true;
        s.playing = false;
    }
    const int frames = static_cast<int>(got / kFrameBytes);
    const float target = s.volume;
    // A fresh start rises from silence over its first block, so that starting
    // never clicks, nor sounds the file's start before the first seek lands.
    const float from = s.freshStart ? 0.0f : s.appliedGain;
    ApplyGain(reinterpret_cast<int16_t*>(stream), frames, from, target);
    s.appliedGain = target;
    s.freshStart = false;
    s.position += frames;
    if (s.observer)
        s.observer(reinterpret_cast<const int16_t*>(stream), static_cast<int>(want / kFrameBytes));
}

bool Mp3Player::Play()
{
    if (m_pState->playing)
        return true;
    SDL_LockAudioDevice(m_pState->device);
    if (m_pState->ended)
        m_pState->SeekTo(0);
    m_pState->freshStart = true;
    m_pState->playing = true;
    SDL_UnlockAudioDevice(m_pState->device);
    SDL_PauseAudioDevice(m_pState->device, 0);
    return SDL_GetAudioDeviceStatus(m_pState->device) == SDL_AUDIO_PLAYING;
}

void Mp3Player::Pause()
{
    SDL_PauseAudioDevice(m_pState->device, 1);
    m_pState->playing = false;
}

void Mp3Player::Stop()
{
    Pause();
}

bool Mp3Player::IsPlaying() const
{
    return m_pState->playing;
}

long long Mp3Player::CurrentSample() const
{
    SDL_LockAudioDevice(m_pState->device);
    const long long p = m_pState->position;
    SDL_UnlockAudioDevice(m_pState->device);
    return p;
}

double Mp3Player::CurrentTime() const
{
    return static_cast<double>(CurrentSample()) / static_cast<double>(m_pState->rate);
}

void Mp3Player::SetCurrentTime(double seconds)
{
    if (!std::isfinite(seconds))
        return;
    const double sample = std::round(seconds * static_cast<double>(m_pState->rate));
    SDL_LockAudioDevice(m_pState->device);
    m_pState->SeekTo(static_cast<long long>(std::clamp(sample, 0.0, 9.0e15)));
    SDL_UnlockAudioDevice(m_pState->device);
}

double Mp3Player::Duration() const
{
    return static_cast<double>(m_pState->length) / static_cast<double>(m_pState->rate);
}

void Mp3Player::SetVolume(float volume)
{
    if (std::isnan(volume))
        volume = 0.0f;
    m_pState->volume = std::clamp(volume, 0.0f, 1.0f);
}

float Mp3Player::Volume() const
{
    return m_pState->volume;
}

int Mp3Player::SampleRate() const
{
    return static_cast<int>(m_pState->rate);
}

long long Mp3Player::BytesRead() const
{
    return m_pState->reader.bytesRead;
}

void Mp3Player::SetBlockObserver(BlockObserver observer)
{
    SDL_LockAudioDevice(m_pState->device);
    m_pState->observer = std::move(observer);
    SDL_UnlockAudioDevice(m_pState->device);
}
