#include "platform/Mp3Player.h"
#include "platform/PulseOutput.h"

#include "tests/support/Mp3TestFrames.h"
#include "tests/support/PrivateSoundServer.h"
#include "tests/support/ScopedEnv.h"
#include "tests/support/TestSupport.h"

#include <gtest/gtest.h>

#include <sys/socket.h>
#include <sys/un.h>

#include <atomic>
#include <chrono>
#include <cstring>
#include <memory>
#include <optional>
#include <string>
#include <thread>
#include <vector>

namespace {

constexpr int kRate = 44100;

class PulseOutputTest : public ::testing::Test {
protected:
    void SetUp() override
    {
        if (PrivateSoundServer::Program().empty())
            GTEST_SKIP() << "pulseaudio is not installed (scripts/install-deps.sh installs it)";
        m_pServer = std::make_unique<PrivateSoundServer>(m_Dir.Path());
        ASSERT_LT(m_pServer->Socket().size(), sizeof(sockaddr_un::sun_path));
        ASSERT_TRUE(m_pServer->Start()) << m_pServer->Log();
        m_pDriver.emplace("SDL_AUDIODRIVER", std::nullopt);
        m_pNamed.emplace("PULSE_SERVER", m_pServer->Address());
    }

    void TearDown() override
    {
        m_pNamed.reset();
        m_pDriver.reset();
        m_pServer.reset();
    }

    ScopedTempDir m_Dir;
    std::unique_ptr<PrivateSoundServer> m_pServer;
    std::optional<ScopedEnv> m_pDriver;
    std::optional<ScopedEnv> m_pNamed;
};

// A server that went away ends playback where it was heard; the next Play
// connects to it again (it was started again meanwhile) and plays on from
// there, with the same player: the file is not opened again.
TEST_F(PulseOutputTest, ThePlayAfterTheServerWentAwayConnectsAgain)
{
    const std::string path = m_Dir.File("silence.mp3");
    // 10 s of silence.
    ASSERT_TRUE(WriteFileBytes(path, SilentMp3(383)));
    std::string error;
    std::unique_ptr<Mp3Player> player = Mp3Player::Open(path, &error);
    ASSERT_TRUE(player) << error;
    ASSERT_TRUE(player->PlaysThroughServer());
    ASSERT_TRUE(player->Play());
    ASSERT_TRUE(Eventually([&] { return player->CurrentSample() > kRate / 5; }));

    m_pServer->Kill();
    ASSERT_TRUE(Eventually([&] { return !player->IsPlaying(); }));
    const long long heard = player->CurrentSample();
    EXPECT_GT(heard, 0);
    const long long read = player->BytesRead();

    ASSERT_TRUE(m_pServer->Start()) << m_pServer->Log();
    ASSERT_TRUE(player->Play());
    EXPECT_TRUE(player->PlaysThroughServer());
    ASSERT_TRUE(Eventually([&] { return player->CurrentSample() > heard + kRate / 5; }));
    EXPECT_TRUE(player->IsPlaying());
    // Read on from where it was, not from the start again.
    EXPECT_LT(player->BytesRead() - read, 417LL * 383);
}

// Once an output has gone, none of its callbacks runs any more, on any
// thread: whether it goes while playing, or after its server went away
// (when disconnecting runs the stream's state callbacks on the destroying
// thread).
TEST_F(PulseOutputTest, NoCallbackRunsOnceTheOutputHasGone)
{
    for (const bool serverGone : {false, true}) {
        SCOPED_TRACE(serverGone ? "server gone" : "server there");
        struct Counts {
            std::atomic<long long> fed{0};
            std::atomic<bool> gone{false};
            std::atomic<int> late{0};
        };
        auto counts = std::make_shared<Counts>();
        SoundOutput::Callbacks callbacks;
        callbacks.feed = [counts](int16_t* out, int frames) {
            if (counts->gone)
                ++counts->late;
            std::memset(out, 0, static_cast<size_t>(frames) * SoundOutput::kFrameBytes);
            counts->fed += frames;
            return frames;
        };
        callbacks.underflow = [counts] {
            if (counts->gone)
                ++counts->late;
        };
        std::unique_ptr<PulseOutput> output = PulseOutput::Connect(kRate, 1.0f, callbacks);
        ASSERT_TRUE(output->WaitUntilSettled(10.0));
        output->Lock();
        EXPECT_TRUE(output->Start());
        output->Unlock();
        ASSERT_TRUE(Eventually([&] { return counts->fed > kRate; }));
        if (serverGone) {
            m_pServer->Kill();
            ASSERT_TRUE(Eventually([&] { return output->GetFault() == SoundOutput::Fault::kGone; }));
        }
        output.reset();
        counts->gone = true;
        // Whatever thread could still call would have done so by now.
        std::this_thread::sleep_for(std::chrono::milliseconds(100));
        EXPECT_EQ(counts->late, 0);
    }
}

} // namespace
