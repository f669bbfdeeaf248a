#include "platform/Mp3Player.h"
#include "platform/PulseOutput.h"

#include "tests/support/TestSupport.h"

#include <gtest/gtest.h>

#include <fcntl.h>
#include <signal.h>
#include <sys/socket.h>
#include <sys/un.h>
#include <sys/wait.h>
#include <unistd.h>

#include <atomic>
#include <chrono>
#include <cstdlib>
#include <cstring>
#include <memory>
#include <optional>
#include <string>
#include <thread>
#include <vector>

namespace {

constexpr int kRate = 44100;

// 383 frames of MPEG-1 Layer III at 128 kbit/s (10 s of silence).
std::vector<unsigned char> SilentMp3()
{
    std::vector<unsigned char> bytes;
    for (int i = 0; i < 383; ++i) {
        const unsigned char header[4] = {0xFF, 0xFB, 0x90, 0x00};
        bytes.insert(bytes.end(), header, header + 4);
        bytes.insert(bytes.end(), 413, 0);
    }
    return bytes;
}

bool HasPulseAudio()
{
    return std::system("command -v pulseaudio >/dev/null 2>&1") == 0;
}

// Sets an environment variable (or unsets it, for nullopt) for its scope.
class ScopedEnv {
public:
    ScopedEnv(const char* name, const std::optional<std::string>& value) : m_sName(name)
    {
        if (const char* old = std::getenv(name))
            m_Old = old;
        if (value)
            ::setenv(name, value->c_str(), 1);
        else
            ::unsetenv(name);
    }
    ~ScopedEnv()
    {
        if (m_Old)
            ::setenv(m_sName.c_str(), m_Old->c_str(), 1);
        else
            ::unsetenv(m_sName.c_str());
    }
    ScopedEnv(const ScopedEnv&) = delete;
    ScopedEnv& operator=(const ScopedEnv&) = delete;

private:
    std::string m_sName;
    std::optional<std::string> m_Old;
};

// A PulseAudio server of the test's own, with one null sink, on a socket in
// a private folder; it can be killed and started again on the same socket.
class PrivateServer {
public:
    explicit PrivateServer(const ScopedTempDir& dir)
        : m_sRuntime(dir.File("runtime"))
        , m_sSocket(dir.File("native"))
        , m_sHome(dir.File("home"))
    {
        ::mkdir(m_sRuntime.c_str(), 0700);
        ::mkdir(m_sHome.c_str(), 0700);
    }
    ~PrivateServer() { Kill(); }
    PrivateServer(const PrivateServer&) = delete;
    PrivateServer& operator=(const PrivateServer&) = delete;

    std::string Address() const { return "unix:" + m_sSocket; }

    // Starts the server; true once its socket takes connections.
    bool Start()
    {
        const std::string protocol = "--load=module-native-protocol-unix socket=" + m_sSocket + " auth-anonymous=1";
        const std::string sink = "--load=module-null-sink sink_name=test format=s16le rate=44100 channels=2";
        const std::vector<std::string> env = {"HOME=" + m_sHome, "PULSE_RUNTIME_PATH=" + m_sRuntime,
                                              "PULSE_STATE_PATH=" + m_sRuntime, "PATH=/usr/bin:/bin"};
        m_nPid = ::fork();
        if (m_nPid == 0) {
            const int null = ::open("/dev/null", O_RDWR);
            ::dup2(null, 1);
            ::dup2(null, 2);
            std::vector<char*> args = {const_cast<char*>("pulseaudio"),        const_cast<char*>("-n"),
                                       const_cast<char*>("--daemonize=no"),    const_cast<char*>("--exit-idle-time=-1"),
                                       const_cast<char*>("--use-pid-file=no"), const_cast<char*>(protocol.c_str()),
                                       const_cast<char*>(sink.c_str()),        nullptr};
            std::vector<char*> envp;
            for (const std::string& e : env)
                envp.push_back(const_cast<char*>(e.c_str()));
            envp.push_back(nullptr);
            ::execvpe("pulseaudio", args.data(), envp.data());
            ::_exit(127);
        }
        return m_nPid > 0 && Eventually([&] { return Listening(); });
    }

    void Kill()
    {
        if (m_nPid <= 0)
            return;
        ::kill(m_nPid, SIGKILL);
        ::waitpid(m_nPid, nullptr, 0);
        m_nPid = -1;
    }

private:
    bool Listening() const
    {
        const int fd = ::socket(AF_UNIX, SOCK_STREAM | SOCK_CLOEXEC, 0);
        sockaddr_un address{};
        address.sun_family = AF_UNIX;
        std::memcpy(address.sun_path, m_sSocket.c_str(), m_sSocket.size() + 1);
        const bool ok = ::connect(fd, reinterpret_cast<const sockaddr*>(&address), sizeof(address)) == 0;
        ::close(fd);
        return ok;
    }

    std::string m_sRuntime;
    std::string m_sSocket;
    std::string m_sHome;
    pid_t m_nPid = -1;
};

class PulseOutputTest : public ::testing::Test {
protected:
    void SetUp() override
    {
        if (!HasPulseAudio())
            GTEST_SKIP() << "pulseaudio is not installed (scripts/install-deps.sh installs it)";
        ASSERT_LT(m_Dir.File("native").size(), sizeof(sockaddr_un::sun_path));
        m_pServer = std::make_unique<PrivateServer>(m_Dir);
        ASSERT_TRUE(m_pServer->Start());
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
    std::unique_ptr<PrivateServer> m_pServer;
    std::optional<ScopedEnv> m_pDriver;
    std::optional<ScopedEnv> m_pNamed;
};

// A server that went away ends playback where it was heard; the next Play
// connects to it again (it was started again meanwhile) and plays on from
// there, with the same player: the file is not opened again.
TEST_F(PulseOutputTest, ThePlayAfterTheServerWentAwayConnectsAgain)
{
    const std::string path = m_Dir.File("silence.mp3");
    ASSERT_TRUE(WriteFileBytes(path, SilentMp3()));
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

    ASSERT_TRUE(m_pServer->Start());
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
