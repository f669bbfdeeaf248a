#include "platform/PcmTransport.h"

#include "platform/PulseOutput.h"
#include "platform/SdlOutput.h"
#include "platform/SilentOutput.h"

#include <sys/resource.h>
#include <unistd.h>

#include <algorithm>
#include <cerrno>
#include <cmath>
#include <cstdlib>
#include <cstring>

namespace {

// The queue holds about a second: far more than a loaded machine keeps a
// thread waiting, and little memory (176 KB at 44.1 kHz).
size_t QueueFrames(long rate, int bufferFrames)
{
    return static_cast<size_t>(std::max<long>(rate, 4L * bufferFrames));
}

// Asks for a higher scheduling priority (a lower nice value) for the calling
// thread, as far as the process's nice limit allows without privileges;
// nothing changes where none is allowed.
void RaiseThreadPriority()
{
    // The feeder needs little CPU; a little head start over busy processes
    // of the same user is all it asks for.
    constexpr int kWanted = -5;
    rlimit limit{};
    if (::getrlimit(RLIMIT_NICE, &limit) != 0)
        return;
    // RLIMIT_NICE allows nice values down to 20 - limit.
    const long floor = limit.rlim_cur == RLIM_INFINITY ? -20 : 20 - static_cast<long>(limit.rlim_cur);
    const pid_t thread = ::gettid();
    errno = 0;
    const int now = ::getpriority(PRIO_PROCESS, static_cast<id_t>(thread));
    if (errno != 0)
        return;
    const int target = static_cast<int>(std::max<long>(kWanted, floor));
    if (target < now)
        ::setpriority(PRIO_PROCESS, static_cast<id_t>(thread), target);
}

// The desktop's outputs: SDL's device where SDL_AUDIODRIVER names a driver
// for it (the tests' dummy one); else the sound server's stream, asked again
// after it went away; in place of a server that never answered, or that
// nobody runs, a silent output that keeps the time. SDL is not asked then:
// its own PulseAudio driver, and ALSA's PulseAudio plugin, would ask the
// same server again, and wait for it on the caller's thread.
PcmTransport::OutputMaker DesktopOutputs(long rate)
{
    return [rate](const SoundOutput::Callbacks& callbacks, float volume, SoundOutput::Fault why,
                  std::string* error) -> std::unique_ptr<SoundOutput> {
        if (std::getenv("SDL_AUDIODRIVER"))
            return SdlOutput::Open(rate, volume, callbacks, error);
        if (why == SoundOutput::Fault::kNone || why == SoundOutput::Fault::kGone)
            return PulseOutput::Connect(rate, volume, callbacks);
        return std::make_unique<SilentOutput>(rate, callbacks);
    };
}

} // namespace

PcmTransport::Source::~Source() = default;

PcmTransport::PcmTransport(std::unique_ptr<Source> source) : m_pSource(std::move(source)) {}

PcmTransport::~PcmTransport()
{
    // The decoding thread goes first, which pumps the output; the output's
    // own destructor then keeps every callback of its from running before
    // the queue and the source go.
    m_bQuit = true;
    Wake();
    if (m_Decoder.joinable())
        m_Decoder.join();
    std::unique_ptr<SoundOutput> output;
    {
        std::lock_guard<std::mutex> lock(m_OutputMutex);
        output = std::move(m_pOutput);
    }
    output.reset();
}

bool PcmTransport::OpenDevice(long rate, long long length, std::string* error)
{
    return OpenWith(rate, length, DesktopOutputs(rate), true, error);
}

bool PcmTransport::OpenWith(long rate, long long length, OutputMaker maker, bool decoding, std::string* error)
{
    m_nRate = rate;
    m_nLength = length;
    m_nBufferFrames = SdlOutput::BufferFrames(rate);
    m_nQueueFrames = QueueFrames(rate, m_nBufferFrames);
    m_Queue.assign(m_nQueueFrames * kChannels, 0);
    m_Maker = std::move(maker);
    if (!Replace(SoundOutput::Fault::kNone, false, error))
        return false;
    if (decoding)
        m_Decoder = std::thread(&PcmTransport::DecodeLoop, this);
    return true;
}

SoundOutput::Callbacks PcmTransport::MakeCallbacks()
{
    const uint32_t generation = m_nGeneration;
    SoundOutput::Callbacks callbacks;
    callbacks.feed = [this, generation](int16_t* out, int frames) { return Feed(generation, out, frames); };
    callbacks.underflow = [this, generation] { Underflow(generation); };
    return callbacks;
}

bool PcmTransport::Replace(SoundOutput::Fault why, bool play, std::string* error)
{
    std::string reason;
    std::unique_ptr<SoundOutput> fresh = m_Maker(MakeCallbacks(), m_fVolume, why, &reason);
    if (!fresh) {
        if (error)
            *error = reason.empty() ? std::string("no sound output") : reason;
        return false;
    }
    {
        std::lock_guard<std::mutex> lock(m_OutputMutex);
        m_pOutput = std::move(fresh);
    }
    m_fOutputVolume = m_fVolume;
    {
        std::lock_guard<std::mutex> lock(m_SourceMutex);
        Restart(m_nHeard);
    }
    if (play) {
        LockOutput();
        m_bPlaying = m_pOutput->Start();
        UnlockOutput();
    }
    return true;
}

void PcmTransport::CheckOutput()
{
    if (!m_pOutput)
        return;
    const SoundOutput::Fault fault = m_pOutput->GetFault();
    if (fault == SoundOutput::Fault::kNone)
        return;
    // Its callbacks feed nothing from here on; what it heard stays heard.
    LockOutput();
    ++m_nGeneration;
    const bool wasPlaying = m_bPlaying;
    m_bPlaying = false;
    UnlockOutput();
    std::unique_ptr<SoundOutput> old;
    {
        std::lock_guard<std::mutex> lock(m_OutputMutex);
        old = std::move(m_pOutput);
    }
    old.reset();
    // A server that went away ends playback where it was heard; the next
    // Play asks it again. One that never answered is not asked again.
    if (fault != SoundOutput::Fault::kGone)
        Replace(fault, wasPlaying, nullptr);
}

void PcmTransport::LockOutput() const
{
    if (m_pOutput)
        m_pOutput->Lock();
}

void PcmTransport::UnlockOutput() const
{
    if (m_pOutput)
        m_pOutput->Unlock();
}

int PcmTransport::Feed(uint32_t generation, int16_t* out, int want)
{
    if (generation != m_nGeneration || want <= 0)
        return 0;
    // Read before the counts: once the decoder has given all, an empty queue
    // seen after it is the end.
    const bool decodedAll = m_bDecodedAll.load(std::memory_order_acquire);
    const size_t read = m_nRead.load(std::memory_order_relaxed);
    const size_t written = m_nWritten.load(std::memory_order_acquire);
    const int got = static_cast<int>(std::min<size_t>(static_cast<size_t>(want), written - read));
    const size_t at = read % m_nQueueFrames;
    const size_t first = std::min<size_t>(static_cast<size_t>(got), m_nQueueFrames - at);
    std::memcpy(out, m_Queue.data() + at * kChannels, first * kFrameBytes);
    std::memcpy(out + first * kChannels, m_Queue.data(), (static_cast<size_t>(got) - first) * kFrameBytes);
    m_nRead.store(read + static_cast<size_t>(got), std::memory_order_release);
    m_nGivenSound += got;
    int given = got;
    if (got < want) {
        if (decodedAll) {
            // Silence past the end keeps the output playing, and its time
            // running, until the end has been heard.
            std::memset(out + static_cast<size_t>(got) * kChannels, 0, static_cast<size_t>(want - got) * kFrameBytes);
            given = want;
        } else {
            m_bOwed = true;
        }
    }
    m_nGiven += given;
    if (m_Observer)
        m_Observer(out, given);
    Wake();
    return given;
}

void PcmTransport::Underflow(uint32_t generation)
{
    if (generation != m_nGeneration || !m_bPlaying)
        return;
    const bool allGiven = m_bDecodedAll && m_nRead.load() == m_nWritten.load();
    if (!allGiven)
        ++m_nUnderruns;
}

void PcmTransport::Settle() const
{
    // Stopped or ended, the place heard stands where playing left it (or
    // where a seek put it).
    if (!m_pOutput || !m_bPlaying)
        return;
    long long frames = 0;
    if (!m_pOutput->HeardFrames(&frames))
        return;
    const long long sound = std::clamp(frames, 0LL, m_nGivenSound);
    m_nHeard = m_nSegmentStart + sound;
    const bool allGiven = m_bDecodedAll && m_nRead.load() == m_nWritten.load();
    if (allGiven && frames >= m_nGivenSound) {
        m_bEnded = true;
        m_bPlaying = false;
        m_pOutput->Stop();
    }
}

void PcmTransport::DecodeLoop()
{
    RaiseThreadPriority();
    while (!m_bQuit) {
        const uint32_t seen = m_nWakes.load();
        // Full, or all decoded: sleep until the output takes some, a seek
        // starts over or the player goes.
        if (!DecodeAhead(m_nBufferFrames))
            m_nWakes.wait(seen);
    }
}

bool PcmTransport::DecodeAhead(int frames)
{
    bool added = false;
    {
        std::lock_guard<std::mutex> lock(m_SourceMutex);
        added = DecodeMore(frames);
    }
    if (added && m_bOwed) {
        std::lock_guard<std::mutex> lock(m_OutputMutex);
        if (m_pOutput) {
            m_pOutput->Lock();
            m_bOwed = false;
            m_pOutput->Pump();
            m_pOutput->Unlock();
        }
    }
    return added;
}

bool PcmTransport::DecodeMore(int frames)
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

void PcmTransport::Restart(long long frame)
{
    const long long reached = m_pSource->Seek(frame);
    // A quarter of a second (a few ms to decode) for the output's next
    // blocks before the decoding thread gets to run: a seek while playing
    // never waits for it, even when a loaded machine is slow to schedule
    // it. It is decoded before the queue changes, so that the output, which
    // goes on with the old place meanwhile, never finds the queue empty.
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
    LockOutput();
    std::memcpy(m_Queue.data(), m_Prefill.data(), decoded * kFrameBytes);
    m_nRead.store(0);
    m_nWritten.store(decoded);
    m_bDecodedAll.store(all);
    m_nDecodePosition = reached + static_cast<long long>(decoded);
    m_nSegmentStart = reached;
    m_nGiven = 0;
    m_nGivenSound = 0;
    m_nHeard = reached;
    m_bEnded = false;
    if (m_pOutput) {
        // The output drops what it holds of the old place and takes the new
        // one's first quarter second at once, before it asks for more.
        m_pOutput->Flush();
        m_pOutput->Pump();
    }
    m_bOwed = true;
    UnlockOutput();
    Wake();
}

void PcmTransport::Wake()
{
    m_nWakes.fetch_add(1);
    m_nWakes.notify_one();
}

bool PcmTransport::Play()
{
    CheckOutput();
    // A server that went away is asked again, from where it was heard.
    if (!m_pOutput && !Replace(SoundOutput::Fault::kGone, false, nullptr))
        return false;
    if (m_bPlaying)
        return true;
    if (m_bEnded) {
        std::lock_guard<std::mutex> lock(m_SourceMutex);
        Restart(0);
    }
    LockOutput();
    m_bPlaying = m_pOutput->Start();
    const bool playing = m_bPlaying;
    UnlockOutput();
    return playing;
}

void PcmTransport::Pause()
{
    CheckOutput();
    LockOutput();
    Settle();
    m_bPlaying = false;
    if (m_pOutput)
        m_pOutput->Stop();
    UnlockOutput();
}

void PcmTransport::Stop()
{
    Pause();
}

bool PcmTransport::IsPlaying() const
{
    const_cast<PcmTransport*>(this)->CheckOutput();
    LockOutput();
    Settle();
    UnlockOutput();
    return m_bPlaying;
}

long long PcmTransport::CurrentSample() const
{
    const_cast<PcmTransport*>(this)->CheckOutput();
    LockOutput();
    Settle();
    UnlockOutput();
    return m_nHeard;
}

double PcmTransport::CurrentTime() const
{
    return static_cast<double>(CurrentSample()) / static_cast<double>(m_nRate);
}

void PcmTransport::SetCurrentTime(double seconds)
{
    if (!std::isfinite(seconds))
        return;
    CheckOutput();
    const double frame = std::clamp(std::round(seconds * static_cast<double>(m_nRate)), 0.0, 9.0e15);
    std::lock_guard<std::mutex> lock(m_SourceMutex);
    Restart(std::clamp<long long>(static_cast<long long>(frame), 0, m_nLength));
}

double PcmTransport::Duration() const
{
    return static_cast<double>(m_nLength) / static_cast<double>(m_nRate);
}

void PcmTransport::SetVolume(float volume)
{
    if (std::isnan(volume))
        volume = 0.0f;
    m_fVolume = std::clamp(volume, 0.0f, 1.0f);
    // The window sets the same volume at every tick of its cursor.
    LockOutput();
    if (m_pOutput && m_fOutputVolume != m_fVolume) {
        m_fOutputVolume = m_fVolume;
        m_pOutput->SetVolume(m_fOutputVolume);
    }
    UnlockOutput();
}

float PcmTransport::Volume() const
{
    return m_fVolume;
}

int PcmTransport::SampleRate() const
{
    return static_cast<int>(m_nRate);
}

bool PcmTransport::PlaysThroughServer() const
{
    return dynamic_cast<const PulseOutput*>(m_pOutput.get()) != nullptr;
}

void PcmTransport::SetBlockObserver(BlockObserver observer)
{
    LockOutput();
    m_Observer = std::move(observer);
    UnlockOutput();
}

long long PcmTransport::Underruns() const
{
    return m_nUnderruns;
}
