#include "engine/KernelCopy.h"

#include "engine/FileCopy.h"

#include <algorithm>
#include <cerrno>
#include <chrono>
#include <map>
#include <memory>
#include <mutex>
#include <sys/stat.h>
#include <unistd.h>
#include <utility>
#include <vector>

namespace {

constexpr int64_t kStep = 1 << 20;

ssize_t KernelCall(int in, off_t* inAt, int out, off_t* outAt, size_t count, unsigned flags)
{
    return ::copy_file_range(in, inAt, out, outAt, count, flags);
}

CopyFileRangeCall g_CopyFileRange = KernelCall;

// Which way copies faster from one file system to another.
enum class Way { kUnknown, kKernel, kBuffer };
using DevicePair = std::pair<dev_t, dev_t>;
constexpr int kProbeSteps = 4;
std::mutex g_WayMutex;
std::map<DevicePair, Way> g_Ways;

// The kernel cannot copy between these files; a plain copy can.
bool IsRefusal(int error)
{
    return error == EXDEV || error == ENOSYS || error == EINVAL || error == EOPNOTSUPP
           || error == EPERM || error == ETXTBSY;
}

} // namespace

CopyFileRangeCall SetCopyFileRangeCall(CopyFileRangeCall call)
{
    std::lock_guard<std::mutex> lock(g_WayMutex);
    CopyFileRangeCall previous = g_CopyFileRange;
    g_CopyFileRange = call ? call : KernelCall;
    // Another call may be faster or slower than the kernel's.
    g_Ways.clear();
    return previous;
}

bool CopyFileRange(int in, int64_t inAt, int out, int64_t outAt, int64_t count,
                   const std::function<void(int64_t)>& progress)
{
    if (in < 0 || out < 0 || inAt < 0 || outAt < 0 || count < 0)
        return false;
    struct stat source {};
    struct stat target {};
    const bool known = ::fstat(in, &source) == 0 && ::fstat(out, &target) == 0;
    const DevicePair devices{known ? source.st_dev : 0, known ? target.st_dev : 0};
    CopyFileRangeCall call = nullptr;
    Way way = Way::kUnknown;
    {
        std::lock_guard<std::mutex> lock(g_WayMutex);
        call = g_CopyFileRange;
        const auto found = g_Ways.find(devices);
        if (known && found != g_Ways.end())
            way = found->second;
    }
    const bool probe = known && way == Way::kUnknown && count >= kProbeSteps * kStep;

    int64_t done = 0;
    // One step of at most 1 MiB through the buffer, which each thread keeps:
    // a fresh one a copy would be mapped and cleared every time.
    auto buffered = [&]() {
        thread_local std::unique_ptr<char[]> block;
        if (!block)
            block.reset(new char[kStep]);
        const size_t want = static_cast<size_t>(std::min(kStep, count - done));
        ssize_t n;
        do
            n = ::pread(in, block.get(), want, static_cast<off_t>(inAt + done));
        while (n < 0 && errno == EINTR);
        if (n <= 0 || !WriteAllAt(out, block.get(), static_cast<size_t>(n), outAt + done))
            return false;
        done += n;
        return true;
    };
    // One step by the kernel: 1 copied, 0 refused, -1 failed.
    auto kernel = [&]() {
        for (;;) {
            off_t from = static_cast<off_t>(inAt + done);
            off_t to = static_cast<off_t>(outAt + done);
            const size_t want = static_cast<size_t>(std::min(kStep, count - done));
            const ssize_t n = call(in, &from, out, &to, want, 0);
            if (n < 0 && errno == EINTR)
                continue;
            if (n < 0 && IsRefusal(errno))
                return 0;
            // 0: the source ended early.
            if (n <= 0)
                return -1;
            done += n;
            return 1;
        }
    };
    auto remember = [&](Way chosen) {
        if (!known)
            return;
        std::lock_guard<std::mutex> lock(g_WayMutex);
        if (g_CopyFileRange == call)
            g_Ways[devices] = chosen;
    };

    bool useKernel = way != Way::kBuffer;
    if (probe) {
        // The first long copy between two file systems times both ways in
        // turns, and the faster one copies from then on between them.
        double best[2] = {1e300, 1e300};
        for (int i = 0; i < kProbeSteps && done < count; ++i) {
            const int k = i % 2;
            const auto start = std::chrono::steady_clock::now();
            if (k == 0) {
                const int result = kernel();
                if (result < 0)
                    return false;
                if (result == 0) {
                    remember(Way::kBuffer);
                    useKernel = false;
                    break;
                }
            } else if (!buffered()) {
                return false;
            }
            best[k] = std::min(best[k], std::chrono::duration<double>(std::chrono::steady_clock::now() - start).count());
            if (progress)
                progress(done);
        }
        if (useKernel) {
            useKernel = best[0] <= best[1];
            remember(useKernel ? Way::kKernel : Way::kBuffer);
        }
    }
    while (useKernel && done < count) {
        const int result = kernel();
        if (result < 0)
            return false;
        if (result == 0) {
            useKernel = false;
            break;
        }
        if (progress)
            progress(done);
    }
    while (done < count) {
        if (!buffered())
            return false;
        if (progress)
            progress(done);
    }
    return true;
}
