#include "platform/SdlPlayer.h"

#include "platform/PulseOutput.h"
#include "platform/SdlOutput.h"

#include <SDL.h>

#include <algorithm>
#include <cmath>
#include <cstdlib>
#include <cstring>

using namespace SdlOutput;

namespace {

// The queue holds about a second: far more than a loaded machine keeps a
// thread waiting, and little memory (176 KB at 44.1 kHz).
size_t QueueFrames(long rate, int bufferFrames)
{
    return static_cast<size_t>(std::max<long>(rate, 4L * bufferFrames));
}

} // namespace

SdlPlayer::Source::~Source() = default;

SdlPlayer::SdlPlayer(std::unique_ptr<Source> source) : m_pSource(std::move(source)) {}

SdlPlayer::~SdlPlayer()
{
    // The device is closed before the decoder and the source go: it waits
    // for a running callback. The server's stream goes after the decoder,
    // which writes to it; its callbacks, which only take from the queue,
    // find it gone under its lock until it has stopped calling.
    if (m_nDevice != 0)
        SDL_CloseAudioDevice(m_nDevice);
    m_bQuit = true;
    Wake();
    if (m_Decoder.joinable())
        m_Decoder.join();
    if (m_pServer) {
        m_pServer->Lock();
        std::unique_ptr<SoundServer> server = std::move(m_pServer);
        server->Unlock();
    }
    if (m_bAudioInit)
        SDL_QuitSubSystem(SDL_INIT_AUDIO);
}

void SdlPlayer::OpenWithoutDevice(long rate, long long length)
{
    m_nRate = rate;
    m_nLength = length;
    m_nBufferFrames = SdlOutput::BufferFrames(rate);
    m_nQueueFrames = QueueFrames(rate, m_nBufferFrames);
    m_Queue.assign(m_nQueueFrames * kChannels, 0);
    std::lock_guard<std::mutex> lock(m_SourceMutex);
    Restart(0);
}

void SdlPlayer::OpenWithServer(long rate, long long length, std::unique_ptr<SoundServer> server)
{
    OpenWithoutDevice(rate, length);
    AttachServer(std::move(server));
}

void SdlPlayer::AttachServer(std::unique_ptr<SoundServer> server)
{
    // The server may call back as soon as it is connected; the callbacks do
    // nothing until the player holds it, under its lock.
    server->Lock();
    m_pServer = std::move(server);
    m_fServerVolume = m_fVolume;
    ServeServer();
    m_pServer->Unlock();
}

bool SdlPlayer::OpenDevice(long rate, long long length, std::string* error)
{
    OpenWithoutDevice(rate, length);

    // A driver named for SDL is SDL's to open: the tests name the dummy one,
    // and no sound server is asked for then, running or not.
    if (!std::getenv("SDL_AUDIODRIVER")) {
        PulseOutput::Callbacks callbacks;
        callbacks.writable = [this] { ServeServer(); };
        callbacks.underflow = [this] { ServerUnderflow(); };
        callbacks.failed = [this] { ServerFailed(); };
        std::unique_ptr<PulseOutput> server = PulseOutput::Connect(rate, m_fVolume, std::move(callbacks), nullptr);
        if (server) {
            AttachServer(std::move(server));
            m_Decoder = std::thread(&SdlPlayer::DecodeLoop, this);
            return true;
        }
    }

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
    want.samples = static_cast<Uint16>(m_nBufferFrames);
    want.callback = &SdlPlayer::Fill;
    want.userdata = this;
    SDL_AudioSpec have{};
    // No changes allowed: SDL converts to whatever the device really plays.
    m_nDevice = SDL_OpenAudioDevice(nullptr, 0, &want, &have, 0);
    if (m_nDevice == 0) {
        SetError(error, SDL_GetError());
        return false;
    }
    m_Decoder = std::thread(&SdlPlayer::DecodeLoop, this);
    return true;
}

void SdlPlayer::Fill(void* self, unsigned char* stream, int len)
{
    static_cast<SdlPlayer*>(self)->FillBlock(reinterpret_cast<int16_t*>(stream), len / kFrameBytes);
}

void SdlPlayer::FillBlock(int16_t* out, int want)
{
    if (!m_bPlaying || m_bEnded) {
        std::memset(out, 0, static_cast<size_t>(want) * kFrameBytes);
        return;
    }
    // Read before the count: once the decoder has given all, the count seen
    // after it is the last one.
    const bool decodedAll = m_bDecodedAll.load(std::memory_order_acquire);
    const size_t read = m_nRead.load(std::memory_order_relaxed);
    const size_t written = m_nWritten.load(std::memory_order_acquire);
    const int got = static_cast<int>(std::min<size_t>(static_cast<size_t>(want), written - read));
    const size_t at = read % m_nQueueFrames;
    const size_t first = std::min<size_t>(static_cast<size_t>(got), m_nQueueFrames - at);
    std::memcpy(out, m_Queue.data() + at * kChannels, first * kFrameBytes);
    std::memcpy(out + first * kChannels, m_Queue.data(), (static_cast<size_t>(got) - first) * kFrameBytes);
    m_nRead.store(read + static_cast<size_t>(got), std::memory_order_release);
    Wake();

    if (got < want) {
        std::memset(out + static_cast<size_t>(got) * kChannels, 0, static_cast<size_t>(want - got) * kFrameBytes);
        if (decodedAll) {
            m_bEnded = true;
            m_bPlaying = false;
        } else {
            ++m_nUnderruns;
        }
    }
    const float target = m_fVolume;
    // A fresh start rises from silence over its first block, so that starting
    // never clicks, nor sounds what stood before the first seek landed.
    const float from = m_bFreshStart ? 0.0f : m_fAppliedGain;
    ApplyGain(out, got, from, target);
    m_fAppliedGain = target;
    m_bFreshStart = false;
    m_nPosition.store(m_nPosition.load(std::memory_order_relaxed) + got, std::memory_order_relaxed);
    if (m_Observer)
        m_Observer(out, want);
}

void SdlPlayer::DecodeLoop()
{
    RaiseThreadPriority();
    while (!m_bQuit) {
        const uint32_t seen = m_nWakes.load();
        // Full, or all decoded: sleep until the callback takes some, a seek
        // starts over or the player goes.
        if (!DecodeAhead(m_nBufferFrames))
            m_nWakes.wait(seen);
    }
}

bool SdlPlayer::DecodeAhead(int frames)
{
    bool added = false;
    {
        std::lock_guard<std::mutex> lock(m_SourceMutex);
        added = DecodeMore(frames);
    }
    if (added && m_pServer && m_bOwed) {
        m_pServer->Lock();
        ServeServer();
        m_pServer->Unlock();
    }
    return added;
}

size_t SdlPlayer::WriteQueued(size_t frames)
{
    size_t done = 0;
    while (done < frames) {
        const size_t read = m_nRead.load(std::memory_order_relaxed);
        const size_t written = m_nWritten.load(std::memory_order_acquire);
        const size_t at = read % m_nQueueFrames;
        const size_t n = std::min({frames - done, written - read, m_nQueueFrames - at});
        if (n == 0)
            break;
        const int16_t* samples = m_Queue.data() + at * kChannels;
        m_pServer->Write(samples, static_cast<int>(n));
        if (m_Observer)
            m_Observer(samples, static_cast<int>(n));
        m_nRead.store(read + n, std::memory_order_release);
        done += n;
    }
    m_nSegmentWritten += static_cast<long long>(done);
    m_nSegmentSound += static_cast<long long>(done);
    if (done > 0)
        Wake();
    return done;
}

void SdlPlayer::ServeServer()
{
    if (!m_pServer)
        return;
    size_t want = m_pServer->WritableFrames();
    if (!m_bAllWritten) {
        // Read before the counts: once the decoder has given all, an empty
        // queue seen after it is the end.
        const bool decodedAll = m_bDecodedAll.load(std::memory_order_acquire);
        want -= WriteQueued(want);
        const bool empty = m_nRead.load(std::memory_order_relaxed) == m_nWritten.load(std::memory_order_acquire);
        m_bAllWritten = decodedAll && empty;
        m_bOwed = want > 0 && !m_bAllWritten;
    }
    if (m_bAllWritten && want > 0) {
        // Silence past the end keeps the server playing, and its time
        // running, until the end has been heard.
        static const std::vector<int16_t> silence(4096 * kChannels, 0);
        while (want > 0) {
            const int n = static_cast<int>(std::min<size_t>(want, silence.size() / kChannels));
            m_pServer->Write(silence.data(), n);
            m_nSegmentWritten += n;
            want -= static_cast<size_t>(n);
        }
    }
    if (m_bAllWritten && m_bPlaying && HeardSample() >= m_nSegmentStart + m_nSegmentSound) {
        m_pServer->Cork(true);
        m_nLastHeard = m_nSegmentStart + m_nSegmentSound;
        m_bEnded = true;
        m_bPlaying = false;
    }
}

void SdlPlayer::ServerUnderflow()
{
    if (m_pServer && m_bPlaying && !m_bAllWritten)
        ++m_nUnderruns;
}

void SdlPlayer::ServerFailed()
{
    if (!m_pServer)
        return;
    m_bServerLost = true;
    m_bPlaying = false;
}

long long SdlPlayer::HeardSample() const
{
    long long latency = 0;
    // Paused or ended, the stream is corked and stands where it was heard
    // last; the server's timing may still be from before.
    if (m_bPlaying && !m_bEnded && m_pServer->Latency(&latency)) {
        // What was written and is not heard yet is the latency; once the
        // silence past the end is playing, the end has been heard.
        const long long heard = m_nSegmentStart + m_nSegmentWritten - latency;
        m_nLastHeard = std::clamp(heard, m_nSegmentStart, m_nSegmentStart + m_nSegmentSound);
    }
    return m_nLastHeard;
}

bool SdlPlayer::DecodeMore(int frames)
{
    if (m_bDecodedAll.load(std::memory_order_relaxed))
        return false;
    const size_t written = m_nWritten.load(std::memory_order_relaxed);
    const size_t read = m_nRead.load(std::memory_order_acquire);
    const size_t at = written % m_nQueueFrames;
    // Up to the ring's end; the next call goes on from its start.
    const size_t room = std::min(m_nQueueFrames - (written - read), m_nQueueFrames - at);
    const int n = static_cast<int>(std::min<size_t>(static_cast<size_t>(frames), room));
    if (n <= 0)
        return false;
    const int got = std::clamp(m_pSource->Render(m_nDecodePosition, m_Queue.data() + at * kChannels, n), 0, n);
    m_nDecodePosition += got;
    m_nWritten.store(written + static_cast<size_t>(got), std::memory_order_release);
    if (got < n)
        m_bDecodedAll.store(true, std::memory_order_release);
    return true;
}

void SdlPlayer::Restart(long long frame)
{
    const long long reached = m_pSource->Seek(frame);
    // A quarter of a second (a few ms to decode) for the device's next blocks
    // before the decoding thread gets to run: a seek while playing never
    // waits for it, even when a loaded machine is slow to schedule it. It is
    // decoded before the queue changes, so that the device, which goes on
    // with the old place meanwhile, never finds the queue empty.
    const size_t prefill = std::min(
        m_nQueueFrames, std::max<size_t>(2 * static_cast<size_t>(m_nBufferFrames), static_cast<size_t>(m_nRate / 4)));
    m_Prefill.resize(prefill * kChannels);
    size_t decoded = 0;
    bool all = false;
    while (decoded < prefill && !all) {
        const int n = static_cast<int>(std::min<size_t>(prefill - decoded, static_cast<size_t>(m_nBufferFrames)));
        const int got = std::clamp(
            m_pSource->Render(reached + static_cast<long long>(decoded), m_Prefill.data() + decoded * kChannels, n), 0,
            n);
        decoded += static_cast<size_t>(got);
        all = got < n;
    }
    LockDevice();
    std::memcpy(m_Queue.data(), m_Prefill.data(), decoded * kFrameBytes);
    m_nRead.store(0);
    m_nWritten.store(decoded);
    m_bDecodedAll.store(all);
    m_nDecodePosition = reached + static_cast<long long>(decoded);
    m_nPosition.store(reached);
    m_bEnded = false;
    if (m_pServer) {
        // The server drops what it holds of the old place and gets the new
        // one's first quarter second at once, before it asks for more.
        m_pServer->Flush();
        m_nSegmentStart = reached;
        m_nSegmentWritten = 0;
        m_nSegmentSound = 0;
        m_nLastHeard = reached;
        m_bAllWritten = false;
        WriteQueued(decoded);
        m_bOwed = true;
    }
    UnlockDevice();
    Wake();
}

void SdlPlayer::LockDevice() const
{
    if (m_pServer)
        m_pServer->Lock();
    else if (m_nDevice != 0)
        SDL_LockAudioDevice(m_nDevice);
}

void SdlPlayer::UnlockDevice() const
{
    if (m_pServer)
        m_pServer->Unlock();
    else if (m_nDevice != 0)
        SDL_UnlockAudioDevice(m_nDevice);
}

void SdlPlayer::Wake()
{
    m_nWakes.fetch_add(1);
    m_nWakes.notify_one();
}

bool SdlPlayer::Play()
{
    if (m_bServerLost)
        return false;
    if (m_bPlaying)
        return true;
    // The callback leaves m_bEnded alone while not playing.
    if (m_bEnded) {
        std::lock_guard<std::mutex> lock(m_SourceMutex);
        Restart(0);
    }
    LockDevice();
    m_bFreshStart = true;
    m_bPlaying = true;
    if (m_pServer)
        m_pServer->Cork(false);
    UnlockDevice();
    if (m_nDevice == 0)
        return true;
    SDL_PauseAudioDevice(m_nDevice, 0);
    return SDL_GetAudioDeviceStatus(m_nDevice) == SDL_AUDIO_PLAYING;
}

void SdlPlayer::Pause()
{
    if (m_pServer) {
        m_pServer->Lock();
        HeardSample();
        m_pServer->Cork(true);
        m_bPlaying = false;
        m_pServer->Unlock();
        return;
    }
    if (m_nDevice != 0)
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
    if (!m_pServer)
        return m_nPosition.load();
    m_pServer->Lock();
    const long long heard = HeardSample();
    m_pServer->Unlock();
    return heard;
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
    std::lock_guard<std::mutex> lock(m_SourceMutex);
    Restart(std::clamp<long long>(static_cast<long long>(frame), 0, m_nLength));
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
    if (!m_pServer)
        return;
    // The window sets the same volume at every tick of its cursor.
    m_pServer->Lock();
    if (m_fServerVolume != m_fVolume) {
        m_fServerVolume = m_fVolume;
        m_pServer->SetVolume(m_fServerVolume);
    }
    m_pServer->Unlock();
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
    LockDevice();
    m_Observer = std::move(observer);
    UnlockDevice();
}

long long SdlPlayer::Underruns() const
{
    return m_nUnderruns;
}
