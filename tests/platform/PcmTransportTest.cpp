#include "platform/PcmTransport.h"
#include "platform/SoundOutput.h"

#include "tests/support/TestSupport.h"

#include <gtest/gtest.h>

#include <sys/socket.h>
#include <sys/un.h>
#include <unistd.h>

#include <algorithm>
#include <atomic>
#include <cerrno>
#include <cstdlib>
#include <cstring>
#include <condition_variable>
#include <cstdint>
#include <functional>
#include <memory>
#include <mutex>
#include <string>
#include <vector>

namespace {

constexpr int kRate = 44100;

// What the test holds of its source: a gate that stops decoding before a
// frame until it opens, the frames decoded and the seeks so far.
struct Gate {
    std::mutex mutex;
    std::condition_variable changed;
    long long closedAt = -1; // -1: never closed
    bool open = false;
    bool waiting = false;
    std::atomic<long long> decoded{0};
    std::atomic<int> seeks{0};
    // Called as each render starts (on whichever thread renders).
    std::function<void()> onRender;

    void Open()
    {
        std::lock_guard<std::mutex> lock(mutex);
        open = true;
        changed.notify_all();
    }
};

// A file of `length` frames whose frame p holds p (modulo 2^15) on the left
// and, on the right, minus one minus the number of seeks made before it was
// decoded: a decoded frame is never 0 there, unlike the silence of a gap.
class RampSource : public PcmTransport::Source {
public:
    RampSource(long long length, std::shared_ptr<Gate> gate) : m_nLength(length), m_pGate(std::move(gate)) {}

    int Render(long long position, int16_t* out, int frames) override
    {
        if (m_pGate->onRender)
            m_pGate->onRender();
        {
            std::unique_lock<std::mutex> lock(m_pGate->mutex);
            if (m_pGate->closedAt >= 0 && position + frames > m_pGate->closedAt && !m_pGate->open) {
                m_pGate->waiting = true;
                m_pGate->changed.wait(lock, [this] { return m_pGate->open; });
                m_pGate->waiting = false;
            }
        }
        const int n = static_cast<int>(std::min<long long>(frames, m_nLength - position));
        for (int i = 0; i < n; ++i) {
            out[2 * i] = static_cast<int16_t>((position + i) & 0x7FFF);
            out[2 * i + 1] = static_cast<int16_t>(-1 - (m_pGate->seeks & 0x3FFF));
        }
        m_pGate->decoded += n;
        return std::max(n, 0);
    }

    long long Seek(long long frame) override
    {
        ++m_pGate->seeks;
        return frame;
    }

private:
    long long m_nLength;
    std::shared_ptr<Gate> m_pGate;
};

class RampPlayer : public PcmTransport {
public:
    RampPlayer(long long length, std::shared_ptr<Gate> gate)
        : PcmTransport(std::make_unique<RampSource>(length, std::move(gate)))
    {
    }
    using PcmTransport::DecodeAhead;
    using PcmTransport::OpenDevice;
    using PcmTransport::OpenWith;
};

class PcmTransportTest : public ::testing::Test {
protected:
    // A player of `length` frames at 44.1 kHz, its decoding stopped before
    // frame `closedAt` (when not -1) until the test opens the gate.
    void Make(long long length, long long closedAt = -1)
    {
        m_pGate->closedAt = closedAt;
        m_pPlayer = std::make_unique<RampPlayer>(length, m_pGate);
        std::string error;
        ASSERT_TRUE(m_pPlayer->OpenDevice(kRate, length, &error)) << error;
        m_pPlayer->SetBlockObserver([this](const int16_t* samples, int frames) {
            std::lock_guard<std::mutex> lock(m_BlocksMutex);
            m_Blocks.emplace_back(samples, samples + 2 * frames);
        });
    }

    void TearDown() override
    {
        // The player waits for its decoder, which may wait for the gate.
        m_pGate->Open();
        m_pPlayer.reset();
    }

    size_t BlockCount()
    {
        std::lock_guard<std::mutex> lock(m_BlocksMutex);
        return m_Blocks.size();
    }

    std::vector<int16_t> Block(size_t i)
    {
        std::lock_guard<std::mutex> lock(m_BlocksMutex);
        return m_Blocks.at(i);
    }

    std::shared_ptr<Gate> m_pGate = std::make_shared<Gate>();
    std::unique_ptr<RampPlayer> m_pPlayer;
    std::mutex m_BlocksMutex;
    std::vector<std::vector<int16_t>> m_Blocks;
};

// Paused, the player decodes about a second ahead of its place, not the
// whole file, and counts no underrun.
TEST_F(PcmTransportTest, DecodesAboutASecondAheadWhilePaused)
{
    Make(10 * kRate);
    ASSERT_TRUE(Eventually([&] { return m_pGate->decoded >= kRate * 9 / 10; }));
    EXPECT_LE(m_pGate->decoded, kRate);
    EXPECT_FALSE(m_pPlayer->IsPlaying());
    EXPECT_EQ(m_pPlayer->CurrentSample(), 0);
    EXPECT_EQ(m_pPlayer->Underruns(), 0);
}

// A decoder held back does not hold the device back, nor end playback: the
// device gets silence, counted as underruns, the time stays where the sound
// stopped, and playback goes on from there once decoding does.
TEST_F(PcmTransportTest, AStalledDecoderLeavesGapsNotAnEnd)
{
    const long long length = 16 * 2048;
    Make(length, 8 * 2048);
    ASSERT_TRUE(m_pPlayer->Play());
    // The device plays what was decoded before the decoder stalled, then
    // goes on getting silence, still playing.
    long long stall = 0;
    ASSERT_TRUE(Eventually([&] {
        std::lock_guard<std::mutex> lock(m_pGate->mutex);
        stall = m_pGate->decoded;
        return m_pGate->waiting && m_pPlayer->CurrentSample() == stall;
    }));
    EXPECT_GT(stall, 2048);
    const long long underruns = m_pPlayer->Underruns();
    ASSERT_TRUE(Eventually([&] { return m_pPlayer->Underruns() >= underruns + 3; }));
    EXPECT_TRUE(m_pPlayer->IsPlaying());
    EXPECT_EQ(m_pPlayer->CurrentSample(), stall);

    m_pGate->Open();
    ASSERT_TRUE(Eventually([&] { return !m_pPlayer->IsPlaying(); }));
    EXPECT_EQ(m_pPlayer->CurrentSample(), length);
    // Every frame reached the device once, in order, with silence between.
    // (The first block, decoded before the start, rises from silence.)
    const long long first = static_cast<long long>(Block(0).size() / 2);
    EXPECT_EQ(first, m_pPlayer->BufferFrames());
    std::vector<int16_t> left;
    for (size_t i = 1; i < BlockCount(); ++i) {
        const std::vector<int16_t> block = Block(i);
        for (size_t f = 0; f < block.size() / 2; ++f) {
            if (block[2 * f + 1] < 0)
                left.push_back(block[2 * f]);
        }
    }
    ASSERT_EQ(left.size(), static_cast<size_t>(length - first));
    for (size_t f = 0; f < left.size(); ++f)
        ASSERT_EQ(left[f], static_cast<int16_t>((first + static_cast<long long>(f)) & 0x7FFF)) << f;
}

// A seek while playing drops what was decoded for the old place: once it
// returns, the device gets only sound from the new place, which starts
// exactly there.
TEST_F(PcmTransportTest, ASeekWhilePlayingSoundsTheNewPlaceAtOnce)
{
    Make(10 * kRate);
    ASSERT_TRUE(m_pPlayer->Play());
    ASSERT_TRUE(Eventually([&] { return BlockCount() >= 2; }));
    for (const long long to : {5LL * kRate + 7, 1000LL, 9LL * kRate}) {
        SCOPED_TRACE(to);
        const size_t before = BlockCount();
        m_pPlayer->SetCurrentTime(static_cast<double>(to) / kRate);
        const int generation = m_pGate->seeks;
        const size_t after = BlockCount();
        ASSERT_TRUE(Eventually([&] { return BlockCount() >= after + 3; }));
        // The decoded frames since the seek began: the old place's, then the
        // new place's from `to` on, and from block `after` on only those.
        long long next = to;
        int last = generation - 1;
        for (size_t i = before; i < BlockCount(); ++i) {
            const std::vector<int16_t> block = Block(i);
            for (size_t f = 0; f < block.size() / 2; ++f) {
                if (block[2 * f + 1] >= 0)
                    continue; // a gap
                const int made = -1 - block[2 * f + 1];
                ASSERT_GE(made, last) << "block " << i;
                last = made;
                if (i >= after) {
                    ASSERT_EQ(made, generation) << "block " << i;
                }
                if (made == generation) {
                    ASSERT_EQ(block[2 * f], static_cast<int16_t>(next & 0x7FFF)) << "block " << i;
                    ++next;
                }
            }
        }
        EXPECT_GT(next, to);
    }
}

// With SDL_AUDIODRIVER set, as the tests set it, the player opens SDL's
// device and never asks a sound server, even one that the environment names
// and that would answer.
TEST_F(PcmTransportTest, ANamedSdlDriverKeepsThePlayerOffTheSoundServer)
{
    ASSERT_NE(std::getenv("SDL_AUDIODRIVER"), nullptr);
    ScopedTempDir dir;
    const std::string path = dir.File("native");
    const int listener = ::socket(AF_UNIX, SOCK_STREAM | SOCK_NONBLOCK | SOCK_CLOEXEC, 0);
    ASSERT_GE(listener, 0);
    sockaddr_un address{};
    address.sun_family = AF_UNIX;
    ASSERT_LT(path.size(), sizeof(address.sun_path));
    std::memcpy(address.sun_path, path.c_str(), path.size() + 1);
    ASSERT_EQ(::bind(listener, reinterpret_cast<const sockaddr*>(&address), sizeof(address)), 0);
    ASSERT_EQ(::listen(listener, 4), 0);
    const char* before = std::getenv("PULSE_SERVER");
    const std::string kept = before ? before : "";
    ::setenv("PULSE_SERVER", ("unix:" + path).c_str(), 1);
    Make(kRate);
    if (before)
        ::setenv("PULSE_SERVER", kept.c_str(), 1);
    else
        ::unsetenv("PULSE_SERVER");
    EXPECT_FALSE(m_pPlayer->PlaysThroughServer());
    // Nobody knocked.
    EXPECT_LT(::accept(listener, nullptr, nullptr), 0);
    EXPECT_EQ(errno, EAGAIN);
    ::close(listener);
}

// An SDL-like device played by the test: each Fill asks the feed for one
// block, with silence in place of what it did not give, and hears what it
// was given.
class FakeDevice : public SoundOutput {
public:
    FakeDevice(Callbacks callbacks, int block) : m_Callbacks(std::move(callbacks)), m_nBlock(block) {}

    bool started = false;
    long long taken = 0;

    void Lock() override {}
    void Unlock() override {}
    bool Start() override { return started = true; }
    void Stop() override { started = false; }
    void Flush() override { taken = 0; }
    void Pump() override {}
    void SetVolume(float) override {}
    bool HeardFrames(long long* frames) const override
    {
        *frames = taken;
        return true;
    }
    Fault GetFault() const override { return Fault::kNone; }

    std::vector<int16_t> Fill()
    {
        std::vector<int16_t> block(2 * static_cast<size_t>(m_nBlock), 0);
        if (!started)
            return block;
        const int got = m_Callbacks.feed(block.data(), m_nBlock);
        taken += got;
        if (got < m_nBlock)
            m_Callbacks.underflow();
        return block;
    }

private:
    Callbacks m_Callbacks;
    int m_nBlock;
};

// The player driven by hand: the test is the device (Fill) and the decoding
// thread (DecodeAhead), so that what a slow feeder costs is counted exactly,
// with no race between the two.
class PcmTransportByHandTest : public ::testing::Test {
protected:
    void Make(long long length)
    {
        m_pPlayer = std::make_unique<RampPlayer>(length, m_pGate);
        m_nBlock = 4096;
        const PcmTransport::OutputMaker maker = [this](const SoundOutput::Callbacks& callbacks, float,
                                                       SoundOutput::Fault, std::string*) {
            auto device = std::make_unique<FakeDevice>(callbacks, m_nBlock);
            m_pDevice = device.get();
            return std::unique_ptr<SoundOutput>(std::move(device));
        };
        ASSERT_TRUE(m_pPlayer->OpenWith(kRate, length, maker, false, nullptr));
        ASSERT_EQ(m_pPlayer->BufferFrames(), m_nBlock);
    }

    // One block as the device asks for it, appended to m_Heard.
    std::vector<int16_t> Fill()
    {
        std::vector<int16_t> block = m_pDevice->Fill();
        m_Heard.insert(m_Heard.end(), block.begin(), block.end());
        return block;
    }

    static bool Silent(const std::vector<int16_t>& samples)
    {
        return std::all_of(samples.begin(), samples.end(), [](int16_t s) { return s == 0; });
    }

    std::shared_ptr<Gate> m_pGate = std::make_shared<Gate>();
    std::unique_ptr<RampPlayer> m_pPlayer;
    FakeDevice* m_pDevice = nullptr;
    int m_nBlock = 0;
    std::vector<int16_t> m_Heard;
};

// A feeder that falls behind costs one underrun for each block it leaves
// short and none else: not while paused, not at the end, and what it did
// decode reaches the device in order, silence only where it was missing.
TEST_F(PcmTransportByHandTest, CountsEachBlockTheFeederLeftShort)
{
    const long long length = 40LL * 4096 + 100;
    Make(length);
    ASSERT_EQ(m_nBlock, 4096);
    // The open decoded the first part, before any block was asked for.
    const long long ahead = m_pGate->decoded;
    ASSERT_GT(ahead, 2 * m_nBlock);
    ASSERT_LT(ahead, 3 * m_nBlock);

    // Paused: silence, the time stands, no underrun.
    EXPECT_TRUE(Silent(Fill()));
    m_Heard.clear();
    EXPECT_EQ(m_pPlayer->CurrentSample(), 0);
    EXPECT_EQ(m_pPlayer->Underruns(), 0);

    ASSERT_TRUE(m_pPlayer->Play());
    // The feeder stays idle: two whole blocks, a short one, an empty one.
    EXPECT_FALSE(Silent(Fill()));
    EXPECT_FALSE(Silent(Fill()));
    EXPECT_EQ(m_pPlayer->Underruns(), 0);
    Fill();
    EXPECT_EQ(m_pPlayer->Underruns(), 1);
    EXPECT_EQ(m_pPlayer->CurrentSample(), ahead);
    EXPECT_TRUE(Silent(Fill()));
    EXPECT_EQ(m_pPlayer->Underruns(), 2);
    EXPECT_EQ(m_pPlayer->CurrentSample(), ahead);
    EXPECT_TRUE(m_pPlayer->IsPlaying());

    // It catches up and keeps the queue full from here on: no more
    // underruns, to the end.
    while (m_pPlayer->IsPlaying()) {
        while (m_pPlayer->DecodeAhead(m_nBlock)) {
        }
        Fill();
    }
    EXPECT_EQ(m_pPlayer->Underruns(), 2);
    EXPECT_EQ(m_pPlayer->CurrentSample(), length);
    // Ended, the device gets silence and counts nothing.
    EXPECT_TRUE(Silent(Fill()));
    EXPECT_EQ(m_pPlayer->Underruns(), 2);

    // Every frame once, in order (the first block rises from silence).
    std::vector<int16_t> left;
    for (size_t f = static_cast<size_t>(m_nBlock); f < m_Heard.size() / 2; ++f) {
        if (m_Heard[2 * f + 1] < 0)
            left.push_back(m_Heard[2 * f]);
        else
            ASSERT_EQ(m_Heard[2 * f], 0) << f;
    }
    ASSERT_EQ(left.size(), static_cast<size_t>(length - m_nBlock));
    for (size_t f = 0; f < left.size(); ++f)
        ASSERT_EQ(left[f], static_cast<int16_t>((m_nBlock + f) & 0x7FFF)) << f;
    // Silence exactly where the feeder fell behind: from the decoded part's
    // end to the end of the next block.
    const size_t gapEnd = 4 * static_cast<size_t>(m_nBlock);
    for (size_t f = static_cast<size_t>(ahead); f < gapEnd; ++f)
        ASSERT_EQ(m_Heard[2 * f + 1], 0) << f;
    EXPECT_LT(m_Heard[2 * gapEnd + 1], 0);
}

// A seek decodes the new place before it takes the old one's queue away: a
// block the device asks for meanwhile gets the old place's sound, and the
// next one the new place's, with no underrun between.
TEST_F(PcmTransportByHandTest, TheDeviceNeverFindsTheQueueEmptyDuringASeek)
{
    Make(20LL * kRate);
    ASSERT_TRUE(m_pPlayer->Play());
    Fill();
    std::vector<int16_t> during;
    m_pGate->onRender = [&] {
        if (during.empty())
            during = Fill();
    };
    const long long to = 10LL * kRate + 3;
    m_pPlayer->SetCurrentTime(static_cast<double>(to) / kRate);
    m_pGate->onRender = nullptr;
    ASSERT_FALSE(during.empty());
    EXPECT_EQ(m_pPlayer->Underruns(), 0);
    for (size_t f = 0; f < during.size() / 2; ++f) {
        ASSERT_EQ(during[2 * f], static_cast<int16_t>((m_nBlock + f) & 0x7FFF)) << f;
        ASSERT_EQ(during[2 * f + 1], -2) << f; // decoded after the first seek
    }
    EXPECT_EQ(m_pPlayer->CurrentSample(), to);
    const std::vector<int16_t> after = Fill();
    EXPECT_EQ(m_pPlayer->Underruns(), 0);
    for (size_t f = 0; f < after.size() / 2; ++f) {
        ASSERT_EQ(after[2 * f], static_cast<int16_t>((to + static_cast<long long>(f)) & 0x7FFF)) << f;
        ASSERT_EQ(after[2 * f + 1], -3) << f;
    }
    EXPECT_EQ(m_pPlayer->CurrentSample(), to + m_nBlock);
}

// A sound server played by the test: it holds up to `capacity` frames,
// asks the feed for the room it has, plays what the test lets it play
// (nothing while stopped, nothing past what it holds), and hears it `device`
// frames later. It keeps every frame written, every flush and every volume,
// each with the count of frames played when it came.
class FakeServer : public SoundOutput {
public:
    struct Volume {
        float value;
        long long playedAt;
    };

    explicit FakeServer(Callbacks callbacks) : m_Callbacks(std::move(callbacks)) {}

    long long capacity = 2 * kRate;
    long long device = 0;
    long long played = 0;
    bool corked = true;
    bool known = true;
    Fault fault = Fault::kNone;
    std::vector<int16_t> stream;    // all frames written, in order
    std::vector<long long> flushes; // stream frames at each flush
    std::vector<Volume> volumes;

    long long Written() const { return static_cast<long long>(stream.size() / 2); }
    long long Held() const { return Written() - m_nDropped - played; }

    void Lock() override { ++m_nLocks; }
    void Unlock() override { --m_nLocks; }
    bool Start() override
    {
        EXPECT_EQ(m_nLocks, 1);
        corked = false;
        return fault == Fault::kNone;
    }
    void Stop() override
    {
        EXPECT_EQ(m_nLocks, 1);
        corked = true;
    }
    void Flush() override
    {
        EXPECT_EQ(m_nLocks, 1);
        m_nDropped += Held();
        flushes.push_back(Written());
        m_nBase = Written();
        known = false;
    }
    // Asks for the room it has, as the server's request does.
    void Pump() override
    {
        EXPECT_EQ(m_nLocks, 1);
        std::vector<int16_t> block;
        for (long long room = capacity - Held(); room > 0;) {
            const int want = static_cast<int>(std::min<long long>(room, 4096));
            block.assign(2 * static_cast<size_t>(want), 7);
            const int got = m_Callbacks.feed(block.data(), want);
            stream.insert(stream.end(), block.begin(), block.begin() + 2 * got);
            room -= got;
            if (got < want)
                break;
        }
    }
    void SetVolume(float value) override
    {
        EXPECT_EQ(m_nLocks, 1);
        volumes.push_back({value, played});
    }
    bool HeardFrames(long long* frames) const override
    {
        EXPECT_EQ(m_nLocks, 1);
        if (!known)
            return false;
        *frames = std::max(0LL, Written() - m_nBase - Held() - device);
        return true;
    }
    Fault GetFault() const override { return fault; }

    // The server plays `frames` (fewer when it holds fewer: an underflow),
    // then asks for the room that made, as its callbacks do.
    void Play(long long frames)
    {
        ASSERT_FALSE(corked);
        const long long n = std::min(frames, Held());
        played += n;
        // Its timing comes with what it plays.
        known = true;
        Lock();
        if (n < frames)
            m_Callbacks.underflow();
        Pump();
        Unlock();
    }

    // The stream frame heard now: `device` frames behind the one played.
    long long HeardFrame() const { return m_nDropped + played - device; }
    // The stream's frame `f`, left and right.
    int16_t Left(long long f) const { return stream.at(static_cast<size_t>(2 * f)); }
    int16_t Right(long long f) const { return stream.at(static_cast<size_t>(2 * f + 1)); }

private:
    Callbacks m_Callbacks;
    long long m_nDropped = 0; // written, then flushed unplayed
    long long m_nBase = 0;    // written before the last flush
    int m_nLocks = 0;
};

// The player over a fake server, driven by hand: the test is the server
// (FakeServer::Play) and the decoding thread (DecodeAhead). Every output
// the player makes is a new fake server; why it was made is kept.
class PcmTransportOnServerTest : public ::testing::Test {
protected:
    void Make(long long length)
    {
        m_pPlayer = std::make_unique<RampPlayer>(length, m_pGate);
        const PcmTransport::OutputMaker maker = [this](const SoundOutput::Callbacks& callbacks, float,
                                                       SoundOutput::Fault why, std::string*) {
            auto server = std::make_unique<FakeServer>(callbacks);
            m_pServer = server.get();
            m_Made.push_back(why);
            return std::unique_ptr<SoundOutput>(std::move(server));
        };
        ASSERT_TRUE(m_pPlayer->OpenWith(kRate, length, maker, false, nullptr));
    }

    // What the decoding thread does when it runs: fills its queue, and the
    // server when it asked for more than the queue had.
    void DecodeAll()
    {
        while (m_pPlayer->DecodeAhead(m_pPlayer->BufferFrames())) {
        }
    }

    void Play(long long frames) { m_pServer->Play(frames); }

    // The file frame the server's stream frame `f` holds (the ramp's left
    // channel counts frames modulo 2^15).
    int16_t LeftAt(long long f) const { return m_pServer->Left(f); }

    std::shared_ptr<Gate> m_pGate = std::make_shared<Gate>();
    std::unique_ptr<RampPlayer> m_pPlayer;
    FakeServer* m_pServer = nullptr;
    std::vector<SoundOutput::Fault> m_Made;
};

TEST_F(PcmTransportOnServerTest, TheTimeIsWhatTheServerHasPlayedLessItsLatency)
{
    Make(30LL * kRate);
    EXPECT_TRUE(m_pServer->corked);
    // The open wrote what it decoded at once; the decoding thread fills the
    // rest of what the server asked for.
    EXPECT_GE(m_pServer->Written(), kRate / 4);
    DecodeAll();
    EXPECT_EQ(m_pServer->Written(), m_pServer->capacity);
    EXPECT_TRUE(m_pServer->volumes.empty());
    EXPECT_EQ(m_pPlayer->CurrentSample(), 0);

    ASSERT_TRUE(m_pPlayer->Play());
    EXPECT_FALSE(m_pServer->corked);
    struct Step {
        long long play;   // frames the server plays
        long long device; // its device's latency then
    };
    constexpr Step kSteps[] = {
        {0, 0}, {1000, 0}, {1000, 2048}, {kRate, 2048}, {3 * kRate / 2, 0}, {4410, 88200}, {kRate / 2, 300},
    };
    for (const Step& step : kSteps) {
        SCOPED_TRACE(testing::Message() << "play " << step.play << ", device " << step.device);
        m_pServer->device = step.device;
        Play(step.play);
        DecodeAll();
        const long long heard = std::max(0LL, m_pServer->HeardFrame());
        EXPECT_EQ(m_pPlayer->CurrentSample(), heard);
        EXPECT_DOUBLE_EQ(m_pPlayer->CurrentTime(), static_cast<double>(heard) / kRate);
        // It never lets the server run low.
        EXPECT_EQ(m_pServer->Held(), m_pServer->capacity);
    }
    EXPECT_EQ(m_pPlayer->Underruns(), 0);
    // Every frame once, in order, untouched.
    ASSERT_GT(m_pServer->Written(), 4 * kRate);
    for (long long f = 0; f < m_pServer->Written(); ++f) {
        ASSERT_EQ(LeftAt(f), static_cast<int16_t>(f & 0x7FFF)) << f;
        ASSERT_EQ(m_pServer->Right(f), -2) << f;
    }
    // Paused, the server stands and so does the time.
    m_pPlayer->Pause();
    EXPECT_TRUE(m_pServer->corked);
    EXPECT_FALSE(m_pPlayer->IsPlaying());
    EXPECT_EQ(m_pPlayer->CurrentSample(), m_pServer->HeardFrame());
}

// A seek drops what the server holds of the old place and writes the new
// place's first quarter second at once, before the server asks for more:
// from there on only the new place is heard, from exactly the frame sought,
// and the time answers the new place at once, before the server knows its
// latency again.
TEST_F(PcmTransportOnServerTest, ASeekFlushesTheServerAndRefillsItAtOnce)
{
    const long long length = 30LL * kRate;
    Make(length);
    DecodeAll();
    ASSERT_TRUE(m_pPlayer->Play());
    m_pServer->device = 1024;
    Play(kRate);
    DecodeAll();

    struct Case {
        long long to;
        bool playing;
    };
    constexpr Case kCases[] = {
        {20LL * kRate + 7, true}, {1000, true}, {20LL * kRate, false}, {5LL * kRate, true}, {length - 100, true},
    };
    for (const Case& c : kCases) {
        SCOPED_TRACE(c.to);
        if (!c.playing)
            m_pPlayer->Pause();
        const size_t flushes = m_pServer->flushes.size();
        m_pPlayer->SetCurrentTime(static_cast<double>(c.to) / kRate);
        ASSERT_EQ(m_pServer->flushes.size(), flushes + 1);
        const long long start = m_pServer->flushes.back();
        // Refilled before anything else happens: a quarter second of the
        // new place (what is left of the file, near its end).
        long long refill = 0;
        while (start + refill < m_pServer->Written() && m_pServer->Right(start + refill) != 0)
            ++refill;
        EXPECT_EQ(refill, std::min(length - c.to, static_cast<long long>(kRate / 4)));
        EXPECT_EQ(m_pPlayer->CurrentSample(), c.to);
        m_pServer->known = true;
        EXPECT_EQ(m_pPlayer->CurrentSample(), c.to);
        if (!c.playing) {
            ASSERT_TRUE(m_pPlayer->Play());
        }
        DecodeAll();
        const long long step = std::min(2000LL, length - c.to);
        Play(step);
        ASSERT_TRUE(m_pPlayer->IsPlaying());
        EXPECT_EQ(m_pPlayer->CurrentSample(), std::max(c.to, c.to + step - m_pServer->device));
        const long long checked = std::min<long long>(kRate, length - c.to);
        ASSERT_GE(m_pServer->Written(), start + checked);
        for (long long f = start; f < start + checked; ++f)
            ASSERT_EQ(LeftAt(f), static_cast<int16_t>((c.to + f - start) & 0x7FFF)) << f;
    }
}

// The volume goes to the server's stream at once, whatever it holds, and
// once for each change: the sound written stays as the file has it.
TEST_F(PcmTransportOnServerTest, TheVolumeIsTheServersAndAppliesAtOnce)
{
    Make(30LL * kRate);
    DecodeAll();
    ASSERT_TRUE(m_pPlayer->Play());
    struct Case {
        float set;
        float sent; // -1: nothing sent
    };
    constexpr Case kCases[] = {
        {0.0f, 0.0f}, {0.0f, -1.0f}, {0.75f, 0.75f}, {0.75f, -1.0f}, {2.0f, 1.0f}, {-1.0f, 0.0f}, {0.5f, 0.5f},
    };
    for (const Case& c : kCases) {
        SCOPED_TRACE(c.set);
        const size_t before = m_pServer->volumes.size();
        const long long played = m_pServer->played;
        m_pPlayer->SetVolume(c.set);
        if (c.sent < 0) {
            EXPECT_EQ(m_pServer->volumes.size(), before);
        } else {
            ASSERT_EQ(m_pServer->volumes.size(), before + 1);
            EXPECT_EQ(m_pServer->volumes.back().value, c.sent);
            EXPECT_EQ(m_pServer->volumes.back().playedAt, played);
        }
        Play(kRate / 10);
        DecodeAll();
    }
    for (long long f = 0; f < m_pServer->Written(); ++f)
        ASSERT_EQ(LeftAt(f), static_cast<int16_t>(f & 0x7FFF)) << f;
}

// The end is the end heard, not written: silence past it keeps the server
// playing until it has been heard, then playback ends, and Play starts again
// from the start. A server run dry before the end is an underrun; silence
// past the end is none.
TEST_F(PcmTransportOnServerTest, PlaybackEndsWhenTheEndIsHeard)
{
    const long long length = 3LL * kRate / 2 + 5;
    Make(length);
    ASSERT_TRUE(m_pPlayer->Play());
    m_pServer->device = 512;
    // The decoding thread does not run: the server plays the quarter second
    // the open wrote and runs dry, and nothing ends.
    const long long got = m_pServer->Written();
    ASSERT_LT(got, kRate);
    Play(kRate);
    EXPECT_EQ(m_pPlayer->Underruns(), 1);
    EXPECT_TRUE(m_pPlayer->IsPlaying());
    EXPECT_EQ(m_pPlayer->CurrentSample(), got - m_pServer->device);

    DecodeAll();
    ASSERT_EQ(m_pServer->Written(), got + m_pServer->capacity);
    // All of the file is written now; what follows is silence.
    for (long long f = 0; f < length; ++f)
        ASSERT_EQ(LeftAt(f), static_cast<int16_t>(f & 0x7FFF)) << f;
    for (long long f = length; f < m_pServer->Written(); ++f)
        ASSERT_TRUE(LeftAt(f) == 0 && m_pServer->Right(f) == 0) << f;
    // The server plays up to a frame before the end is heard, then past it.
    Play(length - got - 1 + m_pServer->device);
    EXPECT_TRUE(m_pPlayer->IsPlaying());
    EXPECT_EQ(m_pPlayer->CurrentSample(), length - 1);
    Play(1);
    EXPECT_FALSE(m_pPlayer->IsPlaying());
    EXPECT_TRUE(m_pServer->corked);
    EXPECT_EQ(m_pPlayer->CurrentSample(), length);
    EXPECT_EQ(m_pPlayer->Underruns(), 1);

    const size_t flushes = m_pServer->flushes.size();
    ASSERT_TRUE(m_pPlayer->Play());
    ASSERT_EQ(m_pServer->flushes.size(), flushes + 1);
    EXPECT_EQ(m_pPlayer->CurrentSample(), 0);
    EXPECT_EQ(LeftAt(m_pServer->flushes.back()), 0);
    EXPECT_EQ(LeftAt(m_pServer->flushes.back() + 100), 100);
}

// A server that goes away while playing (restarted, or its stream killed)
// ends playback where it was heard; the next Play asks the server again
// (a new output, the same source, read on from where it was heard).
TEST_F(PcmTransportOnServerTest, AServerThatGoesAwayIsAskedAgainAtTheNextPlay)
{
    Make(30LL * kRate);
    DecodeAll();
    ASSERT_TRUE(m_pPlayer->Play());
    m_pServer->device = 300;
    Play(kRate);
    const long long heard = m_pPlayer->CurrentSample();
    ASSERT_GT(heard, 0);
    m_pServer->fault = SoundOutput::Fault::kGone;
    EXPECT_FALSE(m_pPlayer->IsPlaying());
    EXPECT_EQ(m_pPlayer->CurrentSample(), heard);
    ASSERT_EQ(m_Made.size(), 1u);

    ASSERT_TRUE(m_pPlayer->Play());
    ASSERT_EQ(m_Made.size(), 2u);
    EXPECT_EQ(m_Made.back(), SoundOutput::Fault::kGone);
    EXPECT_TRUE(m_pPlayer->IsPlaying());
    EXPECT_EQ(m_pPlayer->CurrentSample(), heard);
    DecodeAll();
    Play(kRate / 2);
    EXPECT_EQ(m_pPlayer->CurrentSample(), heard + kRate / 2);
    ASSERT_GE(m_pServer->Written(), kRate);
    for (long long f = 0; f < kRate; ++f)
        ASSERT_EQ(LeftAt(f), static_cast<int16_t>((heard + f) & 0x7FFF)) << f;
}

// An output that never answered (or was refused before it took anything)
// is replaced at once by what the maker gives for it, and playback goes on
// there from the place heard, still playing.
TEST_F(PcmTransportOnServerTest, AnOutputThatNeverAnsweredIsReplacedWhilePlaying)
{
    for (const SoundOutput::Fault fault : {SoundOutput::Fault::kNoAnswer, SoundOutput::Fault::kRefused}) {
        SCOPED_TRACE(static_cast<int>(fault));
        m_Made.clear();
        Make(30LL * kRate);
        ASSERT_TRUE(m_pPlayer->Play());
        m_pServer->fault = fault;
        EXPECT_TRUE(m_pPlayer->IsPlaying());
        ASSERT_EQ(m_Made.size(), 2u);
        EXPECT_EQ(m_Made.back(), fault);
        EXPECT_FALSE(m_pServer->corked);
        EXPECT_EQ(m_pPlayer->CurrentSample(), 0);
        DecodeAll();
        Play(kRate);
        EXPECT_EQ(m_pPlayer->CurrentSample(), kRate);
        EXPECT_TRUE(m_pPlayer->IsPlaying());
    }
}

// Held up longer than the server holds, the player leaves a gap: the time
// stands still while nothing is heard, however long the server runs dry and
// whatever it asks for meanwhile, and goes on where the sound stopped, with
// no frame skipped; playback does not end before the end has been heard.
TEST_F(PcmTransportOnServerTest, AnUnderflowCostsAGapNeverSound)
{
    const long long length = 6LL * kRate;
    Make(length);
    m_pServer->device = 1000;
    ASSERT_TRUE(m_pPlayer->Play());
    const long long first = m_pServer->Written();
    ASSERT_GT(first, 0);
    Play(kRate);
    EXPECT_EQ(m_pPlayer->Underruns(), 1);
    const long long stood = m_pPlayer->CurrentSample();
    EXPECT_EQ(stood, first - m_pServer->device);
    for (int i = 0; i < 5; ++i) {
        Play(kRate);
        EXPECT_EQ(m_pPlayer->CurrentSample(), stood);
        EXPECT_TRUE(m_pPlayer->IsPlaying());
    }
    // The decoder catches up: the server plays on from the frame after the
    // last one it had, until the end is heard.
    long long last = stood;
    while (m_pPlayer->IsPlaying()) {
        DecodeAll();
        Play(kRate / 3);
        const long long now = m_pPlayer->CurrentSample();
        ASSERT_GE(now, last);
        ASSERT_LE(now - last, kRate / 3);
        last = now;
    }
    EXPECT_EQ(m_pPlayer->CurrentSample(), length);
    for (long long f = 0; f < length; ++f)
        ASSERT_EQ(LeftAt(f), static_cast<int16_t>(f & 0x7FFF)) << f;
}

} // namespace
