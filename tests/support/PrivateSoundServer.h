#pragma once

#include "tests/support/ChildProcess.h"

#include <string>

// A PulseAudio server of the test's own, with one null sink (kSink), on a
// socket in a private folder that also holds its runtime, state and home
// folders and its log, so that it finds nothing of the user's. It dies with
// the test process, is ended when the object goes, and can be killed and
// started again on the same socket.
class PrivateSoundServer {
public:
    static constexpr const char* kSink = "out";

    // The server lives in `folder`, which must exist; the caller removes it.
    explicit PrivateSoundServer(const std::string& folder);
    ~PrivateSoundServer();
    PrivateSoundServer(const PrivateSoundServer&) = delete;
    PrivateSoundServer& operator=(const PrivateSoundServer&) = delete;

    // The server program, as an absolute path; empty when not installed.
    static std::string Program();

    const std::string& Socket() const { return m_sSocket; }
    // For PULSE_SERVER.
    std::string Address() const { return "unix:" + m_sSocket; }

    // Starts the server; true once its socket takes connections, at most
    // twenty seconds on. When false, Log() tells why.
    bool Start();
    // Ends it at once, as a crash would.
    void Kill();
    // Asks it to end, and kills it if it has not within two seconds.
    void Stop();
    bool Running() { return m_Process.Running(); }

    // What went wrong in Start, then the server's own log.
    std::string Log() const;

private:
    bool Listening() const;

    std::string m_sFolder;
    std::string m_sSocket;
    std::string m_sLog;
    std::string m_sError;
    ChildProcess m_Process;
};
