/*
 * Starts a program with fork and execve, with stdin from /dev/null and stdout and stderr in files,
 * and tracks it by pid. Running reaps a child that has exited, and End signals it, waits and kills
 * it if need be. m_nPid is -1 whenever no child is known, and both then do nothing; the destructor
 * ends a live child with SIGTERM.
 */
#include "tests/support/ChildProcess.h"

#include <fcntl.h>
#include <signal.h>
#include <sys/prctl.h>
#include <sys/wait.h>
#include <unistd.h>

#include <algorithm>
#include <chrono>
#include <cstdlib>
#include <thread>

extern char** environ;

ChildProcess::~ChildProcess()
{
    End(SIGTERM);
}

std::string ChildProcess::Find(const std::string& name)
{
    const char* path = std::getenv("PATH");
    std::string dirs = path ? path : "/usr/bin:/bin";
    size_t from = 0;
    // Empty entries, as in "/a::/b" or after a trailing colon, give to == from and are skipped.
    while (from <= dirs.size()) {
        const size_t to = std::min(dirs.find(':', from), dirs.size());
        const std::string candidate = dirs.substr(from, to - from) + "/" + name;
        if (to > from && access(candidate.c_str(), X_OK) == 0)
            return candidate;
        from = to + 1;
    }
    return {};
}

bool ChildProcess::Start(const std::vector<std::string>& argv, const std::string& out, const std::string& err,
                         const std::vector<std::string>* env)
{
    // The argument and environment arrays are built before fork, so the child only reads memory.
    std::vector<char*> args;
    for (const std::string& a : argv)
        args.push_back(const_cast<char*>(a.c_str()));
    args.push_back(nullptr);
    std::vector<char*> vars;
    if (env) {
        for (const std::string& v : *env)
            vars.push_back(const_cast<char*>(v.c_str()));
        vars.push_back(nullptr);
    }
    // Taken before fork: if the parent dies before prctl takes effect, the child's parent pid no
    // longer matches and it exits.
    const pid_t parent = getpid();
    m_nPid = fork();
    if (m_nPid < 0)
        return false;
    if (m_nPid == 0) {
        // Only calls that are safe between fork and exec.
        prctl(PR_SET_PDEATHSIG, SIGKILL);
        if (getppid() != parent)
            _exit(127);
        // stdout is truncated and stderr appended; if any open fails the child exits with 127.
        const int o = open(out.c_str(), O_WRONLY | O_CREAT | O_TRUNC, 0600);
        const int e = open(err.c_str(), O_WRONLY | O_CREAT | O_APPEND, 0600);
        const int in = open("/dev/null", O_RDONLY);
        if (o < 0 || e < 0 || in < 0)
            _exit(127);
        dup2(in, 0);
        dup2(o, 1);
        dup2(e, 2);
        // execve does not search PATH, so argv[0] must already be a path, such as one from Find.
        execve(args[0], args.data(), env ? vars.data() : environ);
        _exit(127);
    }
    return true;
}

bool ChildProcess::Running()
{
    if (m_nPid <= 0)
        return false;
    int status = 0;
    // Only a reaped child clears the pid; 0 means still running.
    if (waitpid(m_nPid, &status, WNOHANG) == m_nPid) {
        m_nPid = -1;
        return false;
    }
    return true;
}

void ChildProcess::End(int signal)
{
    if (m_nPid <= 0)
        return;
    // SIGCONT first lets a stopped child act on the signal.
    kill(m_nPid, SIGCONT);
    kill(m_nPid, signal);
    const auto start = std::chrono::steady_clock::now();
    int status = 0;
    // Polls every 5 ms; past two seconds it sends SIGKILL and waits blocking, so the child is
    // always reaped.
    while (waitpid(m_nPid, &status, WNOHANG) == 0) {
        if (std::chrono::steady_clock::now() - start > std::chrono::seconds(2)) {
            kill(m_nPid, SIGKILL);
            waitpid(m_nPid, &status, 0);
            break;
        }
        std::this_thread::sleep_for(std::chrono::milliseconds(5));
    }
    m_nPid = -1;
}
