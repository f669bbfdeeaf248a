#include "engine/KernelCopy.h"

#include "engine/FileCopy.h"

#include <algorithm>
#include <cerrno>
#include <chrono>
#include <iterator>
#include <map>
#include <memory>
#include <mutex>
#include <sys/stat.h>
#include <tuple>
#include <unistd.h>
#include <vector>

namespace {

constexpr int64_t kStep = 1 << 20;

ssize_t KernelCall(int in, off_t* inAt, int out, off_t* outAt, size_t count, unsigned flags)
{
    return ::copy_file_range(in, inAt, out, outAt, count, flags);
}

CopyFileRangeCall g_CopyFileRange = KernelCall;

// Which way copies faster from one file system to another, and the times
// of the full steps timed so far (index 0 the kernel, 1 the buffer). Copies
// whose two offsets stand at the same place in a page are timed apart from
// the others: the kernel moves whole pages for them, and may share blocks,
// but splits every page between two for the others, where on ext4 it takes
// a third longer than the buffer.
constexpr int kTimedSteps = 6;
enum class Way { kUnknown, kKernel, kBuffer };
struct Choice {
    Way m_Way = Way::kUnknown;
    double m_dTimes[2][kTimedSteps] = {};
    int m_nTimed[2] = {0, 0};
};
using CopyKind = std::tuple<dev_t, dev_t, bool>;

double Median(const double (&times)[kTimedSteps])
{
    double sorted[kTimedSteps];
    std::copy(std::begin(times), std::end(times), sorted);
    std::sort(std::begin(sorted), std::end(sorted));
    return (sorted[(kTimedSteps - 1) / 2] + sorted[kTimedSteps / 2]) / 2;
}

// Under load the steps of one way vary by a third and more, a preempted one
// many times over: the medians of six steps each decide, and the kernel has
// to be a tenth faster. Where it copies on a server or shares blocks it is
// many times faster.
Way Faster(const Choice& choice)
{
    return Median(choice.m_dTimes[0]) < 0.9 * Median(choice.m_dTimes[1]) ? Way::kKernel : Way::kBuffer;
}

std::mutex g_WayMutex;
std::map<CopyKind, Choice> g_Ways;

// The kernel cannot copy between these files; a plain copy can.
bool IsRefusal(int error)
{
    return error == EXDEV || error == ENOSYS || error == EINVAL || error == EOPNOTSUPP || error == EPERM
           || error == ETXTBSY;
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
    static const int64_t page = std::max<int64_t>(1, ::sysconf(_SC_PAGESIZE));
    const CopyKind kind{known ? source.st_dev : 0, known ? target.st_dev : 0, (inAt - outAt) % page == 0};
    CopyFileRangeCall call = nullptr;
    Way way = Way::kUnknown;
    {
        std::lock_guard<std::mutex> lock(g_WayMutex);
        call = g_CopyFileRange;
        const auto found = g_Ways.find(kind);
        if (known && found != g_Ways.end())
            way = found->second.m_Way;
    }
    // Without the devices nothing is timed, and the kernel copies.
    if (!known)
        way = Way::kKernel;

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
    // Settles the way for this kind of copy, unless the call was
    // replaced meanwhile.
    auto remember = [&](Way chosen) {
        std::lock_guard<std::mutex> lock(g_WayMutex);
        if (g_CopyFileRange == call)
            g_Ways[kind].m_Way = chosen;
    };

    // Until both ways have timed enough full steps between two file systems,
    // the steps go by turns, in this copy and the ones after it; then the
    // faster way copies alone.
    while (way == Way::kUnknown && done < count) {
        int k = 0;
        {
            std::lock_guard<std::mutex> lock(g_WayMutex);
            const Choice& choice = g_Ways[kind];
            way = choice.m_Way;
            k = choice.m_nTimed[1] < choice.m_nTimed[0] ? 1 : 0;
        }
        if (way != Way::kUnknown)
            break;
        const int64_t before = done;
        const auto start = std::chrono::steady_clock::now();
        if (k == 0) {
            const int result = kernel();
            if (result < 0)
                return false;
            if (result == 0) {
                remember(Way::kBuffer);
                way = Way::kBuffer;
                break;
            }
        } else if (!buffered()) {
            return false;
        }
        const double seconds = std::chrono::duration<double>(std::chrono::steady_clock::now() - start).count();
        // A short step, the copy's last or one the kernel cut short, tells
        // nothing.
        if (done - before == kStep) {
            std::lock_guard<std::mutex> lock(g_WayMutex);
            Choice& choice = g_Ways[kind];
            if (g_CopyFileRange == call && choice.m_Way == Way::kUnknown && choice.m_nTimed[k] < kTimedSteps) {
                choice.m_dTimes[k][choice.m_nTimed[k]++] = seconds;
                if (choice.m_nTimed[0] == kTimedSteps && choice.m_nTimed[1] == kTimedSteps)
                    choice.m_Way = Faster(choice);
            }
        }
        if (progress)
            progress(done);
    }
    bool useKernel = way != Way::kBuffer;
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
