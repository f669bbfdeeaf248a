/*
 * Runs pulseaudio as a child process with a null sink and an anonymous Unix socket inside the
 * given folder. Start checks the program and the socket path, makes the private folders, launches
 * the server with the listed environment, then polls the socket until it accepts connections. Kill
 * and Stop end the child with SIGKILL or SIGTERM through ChildProcess.
 */
#include "tests/support/PrivateSoundServer.h"

#include "tests/support/TestSupport.h"

#include <signal.h>
#include <sys/socket.h>
#include <sys/stat.h>
#include <sys/un.h>
#include <unistd.h>

#include <cerrno>
#include <chrono>
#include <cstring>
#include <thread>
#include <vector>

PrivateSoundServer::PrivateSoundServer(const std::string& folder)
    : m_sFolder(folder)
    , m_sSocket(folder + "/native")
    , m_sLog(folder + "/pulseaudio.log")
{
}

PrivateSoundServer::~PrivateSoundServer()
{
    Stop();
}

std::string PrivateSoundServer::Program()
{
    return ChildProcess::Find("pulseaudio");
}

bool PrivateSoundServer::Start()
{
    m_sError.clear();
    const std::string program = Program();
    if (program.empty()) {
        m_sError = "pulseaudio is not installed\n";
        return false;
    }
    // sun_path must also hold the terminating null, which Listening copies.
    if (m_sSocket.size() >= sizeof(sockaddr_un::sun_path)) {
        m_sError = "the socket's path is too long: " + m_sSocket + "\n";
        return false;
    }
    for (const char* sub : {"runtime", "state", "home"}) {
        const std::string dir = m_sFolder + "/" + sub;
        // An existing folder is accepted, so Start can run again after Kill.
        if (::mkdir(dir.c_str(), 0700) != 0 && errno != EEXIST) {
            m_sError = "cannot make " + dir + ": " + std::strerror(errno) + "\n";
            return false;
        }
    }
    // The child is given these variables, which point home, runtime and state into the folder.
    const std::vector<std::string> env = {
        "PATH=/usr/bin:/bin",
        "LANG=C",
        "HOME=" + m_sFolder + "/home",
        "PULSE_RUNTIME_PATH=" + m_sFolder + "/runtime",
        "PULSE_STATE_PATH=" + m_sFolder + "/state",
    };
    // The sink is loaded before the socket listens: a server that takes
    // connections has it.
    const std::string sink = std::string("--load=module-null-sink sink_name=") + kSink
                             + " format=s16le rate=44100 channels=2";
    if (!m_Process.Start({program, "-n", "--daemonize=no", "--exit-idle-time=-1", "--use-pid-file=no",
                          "--log-target=stderr", sink,
                          "--load=module-native-protocol-unix auth-anonymous=1 socket=" + m_sSocket},
                         m_sFolder + "/pulseaudio.out", m_sLog, &env)) {
        m_sError = "cannot start pulseaudio\n";
        return false;
    }
    // Polls every 5 ms for up to 20 seconds. A child that exits fails at once, and one that never
    // listens is killed.
    const auto deadline = std::chrono::steady_clock::now() + std::chrono::seconds(20);
    while (!Listening()) {
        if (!m_Process.Running()) {
            m_sError = "pulseaudio ended\n";
            return false;
        }
        if (std::chrono::steady_clock::now() > deadline) {
            m_sError = "pulseaudio takes no connections\n";
            m_Process.End(SIGKILL);
            return false;
        }
        std::this_thread::sleep_for(std::chrono::milliseconds(5));
    }
    return true;
}

void PrivateSoundServer::Kill()
{
    m_Process.End(SIGKILL);
}

void PrivateSoundServer::Stop()
{
    m_Process.End(SIGTERM);
}

// Start's error text comes first, then the log file's contents.
std::string PrivateSoundServer::Log() const
{
    const std::vector<unsigned char> log = ReadFileBytes(m_sLog);
    return m_sError + std::string(log.begin(), log.end());
}

// Probes with a fresh connection that is closed right after; a refused or missing socket gives
// false.
bool PrivateSoundServer::Listening() const
{
    const int fd = ::socket(AF_UNIX, SOCK_STREAM | SOCK_CLOEXEC, 0);
    if (fd < 0)
        return false;
    sockaddr_un address{};
    address.sun_family = AF_UNIX;
    std::memcpy(address.sun_path, m_sSocket.c_str(), m_sSocket.size() + 1);
    const bool ok = ::connect(fd, reinterpret_cast<const sockaddr*>(&address), sizeof(address)) == 0;
    ::close(fd);
    return ok;
}
