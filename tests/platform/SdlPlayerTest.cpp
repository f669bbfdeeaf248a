#include "platform/SdlPlayer.h"

#include "tests/support/TestSupport.h"

#include <gtest/gtest.h>

#include <atomic>
#include <condition_variable>
#include <cstdint>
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
class RampSource : public SdlPlayer::Source {
public:
    RampSource(long long length, std::shared_ptr<Gate> gate) : m_nLength(length), m_pGate(std::move(gate)) {}

    int Render(long long position, int16_t* out, int frames) override
    {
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

class RampPlayer : public SdlPlayer {
public:
    RampPlayer(long long length, std::shared_ptr<Gate> gate)
        : SdlPlayer(std::make_unique<RampSource>(length, std::move(gate)))
    {
    }
    using SdlPlayer::OpenDevice;
};

class SdlPlayerTest : public ::testing::Test {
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
TEST_F(SdlPlayerTest, DecodesAboutASecondAheadWhilePaused)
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
TEST_F(SdlPlayerTest, AStalledDecoderLeavesGapsNotAnEnd)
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
    std::vector<int16_t> left;
    for (size_t i = 1; i < BlockCount(); ++i) {
        const std::vector<int16_t> block = Block(i);
        for (size_t f = 0; f < block.size() / 2; ++f) {
            if (block[2 * f + 1] < 0)
                left.push_back(block[2 * f]);
        }
    }
    ASSERT_EQ(left.size(), static_cast<size_t>(length - 2048));
    for (size_t f = 0; f < left.size(); ++f)
        ASSERT_EQ(left[f], static_cast<int16_t>((2048 + f) & 0x7FFF)) << f;
}

// A seek while playing drops what was decoded for the old place: once it
// returns, the device gets only sound from the new place, which starts
// exactly there.
TEST_F(SdlPlayerTest, ASeekWhilePlayingSoundsTheNewPlaceAtOnce)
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

} // namespace
