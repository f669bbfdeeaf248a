#pragma once

#include <sys/types.h>

#include <string>
#include <vector>

// A program the test started: it dies with the test process, and is ended
// and waited for when the object goes.
class ChildProcess {
public:
    ChildProcess() = default;
    ~ChildProcess();
    ChildProcess(const ChildProcess&) = delete;
    ChildProcess& operator=(const ChildProcess&) = delete;

    // The program `name` in a folder of PATH, as an absolute path; empty
    // when there is none.
    static std::string Find(const std::string& name);

    // Runs `argv` (argv[0] an absolute path) with its output in the files
    // named, and with `env` in place of the test's environment when given.
    bool Start(const std::vector<std::string>& argv, const std::string& out, const std::string& err,
               const std::vector<std::string>* env = nullptr);

    bool Running();

    // Sends `signal`, waits up to two seconds, then kills.
    void End(int signal);

private:
    pid_t m_nPid = -1;
};
