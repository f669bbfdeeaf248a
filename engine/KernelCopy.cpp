#include "engine/KernelCopy.h"

#include "engine/FileCopy.h"

#include <algorithm>
#include <cerrno>
#include <unistd.h>
#include <vector>

namespace {

constexpr int64_t kStep = 1 << 20;

ssize_t KernelCall(int in, off_t* inAt, int out, off_t* outAt, size_t count, unsigned flags)
{
    return ::copy_file_range(in, inAt, out, outAt, count, flags);
}

CopyFileRangeCall g_CopyFileRange = KernelCall;

// The kernel cannot copy between these files; a plain copy can.
bool IsRefusal(int error)
{
    return error == EXDEV || error == ENOSYS || error == EINVAL || error == EOPNOTSUPP
           || error == EPERM || error == ETXTBSY;
}

} // namespace

CopyFileRangeCall SetCopyFileRangeCall(CopyFileRangeCall call)
{
    CopyFileRangeCall previous = g_CopyFileRange;
    g_CopyFileRange = call ? call : KernelCall;
    return previous;
}

bool CopyFileRange(int in, int64_t inAt, int out, int64_t outAt, int64_t count,
                   const std::function<void(int64_t)>& progress)
{
    if (in < 0 || out < 0 || inAt < 0 || outAt < 0 || count < 0)
        return false;
    int64_t done = 0;
    bool kernel = true;
    while (kernel && done < count) {
        off_t from = static_cast<off_t>(inAt + done);
        off_t to = static_cast<off_t>(outAt + done);
        const size_t want = static_cast<size_t>(std::min(kStep, count - done));
        const ssize_t n = g_CopyFileRange(in, &from, out, &to, want, 0);
        if (n < 0 && errno == EINTR)
            continue;
        if (n < 0 && IsRefusal(errno)) {
            kernel = false;
            break;
        }
        // 0: the source ended early.
        if (n <= 0)
            return false;
        done += n;
        if (progress)
            progress(done);
    }
    if (done == count)
        return true;

    std::vector<char> block(static_cast<size_t>(std::min(kStep, count - done)));
    while (done < count) {
        const size_t want = static_cast<size_t>(std::min<int64_t>(static_cast<int64_t>(block.size()), count - done));
        const ssize_t n = ::pread(in, block.data(), want, static_cast<off_t>(inAt + done));
        if (n < 0 && errno == EINTR)
            continue;
        if (n <= 0)
            return false;
        if (!WriteAllAt(out, block.data(), static_cast<size_t>(n), outAt + done))
            return false;
        done += n;
        if (progress)
            progress(done);
    }
    return true;
}
