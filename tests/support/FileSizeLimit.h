#pragma once

#include <csignal>
#include <cstdint>

#include <sys/resource.h>

// While one lives, no file of this process may grow past `bytes`: a write
// beyond it fails with EFBIG, as on a full file system, instead of raising
// SIGXFSZ. Only the soft limit moves, so the old one comes back without
// privileges.
class FileSizeLimit {
public:
    explicit FileSizeLimit(uint64_t bytes);
    ~FileSizeLimit();
    FileSizeLimit(const FileSizeLimit&) = delete;
    FileSizeLimit& operator=(const FileSizeLimit&) = delete;

    // The limit is in force (setrlimit accepted it).
    bool Works() const { return m_bSet; }

private:
    struct rlimit m_Old {};
    void (*m_pOldHandler)(int) = SIG_DFL;
    bool m_bSet = false;
};
