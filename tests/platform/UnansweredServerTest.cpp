#include "platform/Mp3Player.h"

#include "tests/support/Mp3TestFrames.h"
#include "tests/support/ScopedEnv.h"
#include "tests/support/TestSupport.h"

#include <gtest/gtest.h>

#include <fcntl.h>
#include <sys/socket.h>
#include <sys/un.h>
#include <unistd.h>

#include <chrono>
#include <cstring>
#include <fstream>
#include <memory>
#include <optional>
#include <string>
#include <vector>

namespace {

using Clock = std::chrono::steady_clock;

constexpr int kRate = 44100;
// The window's thread is never held longer than this by the sound server.
constexpr double kLongestCall = 0.2;

// A socket that takes every connection and never reads or writes a byte:
// a stopped server, or something else on the server's address.
class DeafListener {
public:
    explicit DeafListener(const std::string& path)
    {
        m_nSocket = ::socket(AF_UNIX, SOCK_STREAM | SOCK_NONBLOCK | SOCK_CLOEXEC, 0);
        sockaddr_un address{};
        address.sun_family = AF_UNIX;
        if (m_nSocket < 0 || path.size() >= sizeof(address.sun_path))
            return;
        std::memcpy(address.sun_path, path.c_str(), path.size() + 1);
        m_bListening = ::bind(m_nSocket, reinterpret_cast<const sockaddr*>(&address), sizeof(address)) == 0
                       && ::listen(m_nSocket, 16) == 0;
    }
    ~DeafListener()
    {
        for (const int fd : m_Accepted)
            ::close(fd);
        if (m_nSocket >= 0)
            ::close(m_nSocket);
    }
    DeafListener(const DeafListener&) = delete;
    DeafListener& operator=(const DeafListener&) = delete;

    bool IsListening() const { return m_bListening; }
    // The connections made so far, each kept open and never answered.
    size_t Accepted()
    {
        for (int fd; (fd = ::accept4(m_nSocket, nullptr, nullptr, SOCK_CLOEXEC)) >= 0;)
            m_Accepted.push_back(fd);
        return m_Accepted.size();
    }

private:
    int m_nSocket = -1;
    bool m_bListening = false;
    std::vector<int> m_Accepted;
};

// Runs `call` and answers how long it took, in seconds.
template <typename F>
double Timed(F call)
{
    const auto start = Clock::now();
    call();
    return std::chrono::duration<double>(Clock::now() - start).count();
}

class UnansweredServerTest : public ::testing::Test {
protected:
    void SetUp() override
    {
        m_sPath = m_Dir.File("silence.mp3");
        // 10 s of silence.
        ASSERT_TRUE(WriteFileBytes(m_sPath, SilentMp3(383)));
    }

    // With PULSE_SERVER set to `server` and no SDL driver named: the open,
    // Play, a seek, the time, Stop and the player's end each return within
    // kLongestCall; the player plays on in silence, its time moving, once
    // the server is given up.
    void PlaysWithoutWaiting(const std::string& server)
    {
        ScopedEnv driver("SDL_AUDIODRIVER", std::nullopt);
        ScopedEnv named("PULSE_SERVER", server);
        std::unique_ptr<Mp3Player> player;
        std::string error;
        EXPECT_LT(Timed([&] { player = Mp3Player::Open(m_sPath, &error); }), kLongestCall);
        ASSERT_TRUE(player) << error;
        bool played = false;
        EXPECT_LT(Timed([&] { played = player->Play(); }), kLongestCall);
        EXPECT_TRUE(played);
        EXPECT_LT(Timed([&] { player->SetCurrentTime(1.0); }), kLongestCall);
        // The time moves once the server is given up, never before
        // anything could be heard.
        long long sample = 0;
        double longest = 0.0;
        ASSERT_TRUE(Eventually([&] {
            longest = std::max(longest, Timed([&] { sample = player->CurrentSample(); }));
            return sample > kRate + kRate / 10;
        }));
        EXPECT_LT(longest, kLongestCall);
        EXPECT_TRUE(player->IsPlaying());
        EXPECT_FALSE(player->PlaysThroughServer());
        EXPECT_LT(Timed([&] { player->Stop(); }), kLongestCall);
        EXPECT_FALSE(player->IsPlaying());
        EXPECT_LT(Timed([&] { player.reset(); }), kLongestCall);
    }

    ScopedTempDir m_Dir;
    std::string m_sPath;
};

// A server that takes the connection and never answers: the player asks it
// once, off the caller's thread, gives it up and plays on in silence, and
// never asks it again (nor lets SDL ask it, through its own PulseAudio
// driver or ALSA's plugin).
TEST_F(UnansweredServerTest, AServerThatNeverAnswersHoldsNoCall)
{
    const std::string socket = m_Dir.File("native");
    DeafListener listener(socket);
    ASSERT_TRUE(listener.IsListening());
    PlaysWithoutWaiting("unix:" + socket);
    EXPECT_EQ(listener.Accepted(), 1u);
}

// Names that name no server: refused, not a socket, garbage, far too long
// for libpulse (which aborts on one of about ten thousand characters).
TEST_F(UnansweredServerTest, ANameThatNamesNoServerHoldsNoCall)
{
    const std::string file = m_Dir.File("not-a-socket");
    std::ofstream(file) << "text\n";
    const std::string closed = m_Dir.File("nobody");
    const std::string names[] = {
        "unix:" + file, file, "unix:" + closed, "tcp:127.0.0.1:1", "}{ not a server \x01", std::string(100000, 'x'),
    };
    for (const std::string& name : names) {
        SCOPED_TRACE(name.substr(0, 40));
        PlaysWithoutWaiting(name);
    }
}

} // namespace
