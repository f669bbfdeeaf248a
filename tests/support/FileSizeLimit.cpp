/*
 * Lowers the soft RLIMIT_FSIZE and ignores SIGXFSZ while alive, restoring both when destroyed.
 */
#include "tests/support/FileSizeLimit.h"

FileSizeLimit::FileSizeLimit(uint64_t bytes)
{
    if (::getrlimit(RLIMIT_FSIZE, &m_Old) != 0)
        return;
    m_pOldHandler = std::signal(SIGXFSZ, SIG_IGN);
    struct rlimit limit = m_Old;
    limit.rlim_cur = static_cast<rlim_t>(bytes);
    // The soft limit may not exceed a finite hard limit.
    if (m_Old.rlim_max != RLIM_INFINITY && limit.rlim_cur > m_Old.rlim_max)
        limit.rlim_cur = m_Old.rlim_max;
    m_bSet = ::setrlimit(RLIMIT_FSIZE, &limit) == 0;
}

FileSizeLimit::~FileSizeLimit()
{
    if (m_bSet)
        ::setrlimit(RLIMIT_FSIZE, &m_Old);
    std::signal(SIGXFSZ, m_pOldHandler);
}
