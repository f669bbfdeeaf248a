#include "engine/KernelCopy.h"

#include "engine/SplitApp.h"
#include "engine/SplitFragment.h"
#include "tests/engine/WriterFixture.h"
#include "tests/support/TestSupport.h"

#include <gtest/gtest.h>

#include <cerrno>
#include <fcntl.h>
#include <unistd.h>

namespace {

using Bytes = std::vector<unsigned char>;

// A seam that refuses as a kernel refuses, after `allow` calls that copy.
int g_nError = 0;
int g_nAllow = 0;
int g_nCalls = 0;

ssize_t Refusing(int in, off_t* inAt, int out, off_t* outAt, size_t count, unsigned flags)
{
    ++g_nCalls;
    if (g_nAllow-- > 0)
        return ::copy_file_range(in, inAt, out, outAt, count, flags);
    errno = g_nError;
    return -1;
}

ssize_t Counting(int in, off_t* inAt, int out, off_t* outAt, size_t count, unsigned flags)
{
    ++g_nCalls;
    return ::copy_file_range(in, inAt, out, outAt, count, flags);
}

class ScopedCopyCall {
public:
    explicit ScopedCopyCall(CopyFileRangeCall call, int error = 0, int allow = 0)
        : m_Previous(SetCopyFileRangeCall(call))
    {
        g_nError = error;
        g_nAllow = allow;
        g_nCalls = 0;
    }
    ~ScopedCopyCall() { SetCopyFileRangeCall(m_Previous); }
    ScopedCopyCall(const ScopedCopyCall&) = delete;
    ScopedCopyCall& operator=(const ScopedCopyCall&) = delete;

private:
    CopyFileRangeCall m_Previous;
};

Bytes Pattern(size_t size)
{
    Bytes bytes(size);
    uint32_t x = 12345;
    for (unsigned char& b : bytes) {
        x = x * 1103515245u + 12345u;
        b = static_cast<unsigned char>(x >> 16);
    }
    return bytes;
}

// Copies [from, from + count) of `source` to byte `to` (7 unless told) of a
// new output.
bool Copy(const std::string& source, const std::string& target, int64_t from, int64_t count,
          std::vector<int64_t>* steps = nullptr, int64_t to = 7)
{
    const int in = ::open(source.c_str(), O_RDONLY | O_CLOEXEC);
    const int out = ::open(target.c_str(), O_WRONLY | O_CREAT | O_TRUNC | O_CLOEXEC, 0644);
    const bool ok = CopyFileRange(in, from, out, to, count, [steps](int64_t done) {
        if (steps)
            steps->push_back(done);
    });
    ::close(in);
    ::close(out);
    return ok;
}

} // namespace

TEST(KernelCopy, CopiesTheRangeWhereverTheKernelRefuses)
{
    ScopedTempDir dir;
    const Bytes source = Pattern((5 << 19) + 333); // 2.5 MiB and a bit
    const std::string in = dir.File("in.bin");
    ASSERT_TRUE(WriteFileBytes(in, source));
    const int64_t from = 1000;
    const int64_t count = static_cast<int64_t>(source.size()) - from - 11;
    Bytes expected(7, 0);
    expected.insert(expected.end(), source.begin() + from, source.begin() + from + count);

    struct Case {
        int m_nError;
        int m_nAllow;
    };
    // The kernel copies all; it refuses at once; it refuses after a block.
    const Case cases[] = {{0, 100}, {EXDEV, 0}, {ENOSYS, 0}, {EINVAL, 0}, {EOPNOTSUPP, 0}, {EXDEV, 1}};
    for (const Case& c : cases) {
        SCOPED_TRACE("error " + std::to_string(c.m_nError) + " after " + std::to_string(c.m_nAllow));
        ScopedCopyCall seam(Refusing, c.m_nError, c.m_nAllow);
        std::vector<int64_t> steps;
        const std::string out = dir.File("out.bin");
        ASSERT_TRUE(Copy(in, out, from, count, &steps));
        EXPECT_EQ(ReadFileBytes(out), expected);
        EXPECT_GE(g_nCalls, 1);
        // Progress after every block of at most 1 MiB, ending at the count.
        ASSERT_EQ(steps.size(), 3u);
        EXPECT_EQ(steps.back(), count);
        for (size_t i = 0; i < steps.size(); ++i)
            EXPECT_LE(steps[i] - (i ? steps[i - 1] : 0), int64_t(1) << 20);
    }
}

// Until six full steps of each way are timed, the steps take turns, in one
// copy and the next; a refusal while they are timed settles on the buffer.
// The bytes are the same either way.
TEST(KernelCopy, StepsTakeTurnsUntilBothWaysAreTimed)
{
    ScopedTempDir dir;
    const Bytes source = Pattern((9 << 19) + 333); // 4.5 MiB and a bit: five steps
    const std::string in = dir.File("in.bin");
    ASSERT_TRUE(WriteFileBytes(in, source));
    const int64_t from = 3;
    const int64_t count = static_cast<int64_t>(source.size()) - from;
    Bytes expected(7, 0);
    expected.insert(expected.end(), source.begin() + from, source.end());

    struct Case {
        CopyFileRangeCall m_Call;
        int m_nError;
        int m_nAllow;
        // Kernel calls of the first two copies, -1 for the third: it settles
        // midway, on a way the timing picks.
        int m_nCalls[3];
    };
    const Case cases[] = {
        {Counting, 0, 0, {3, 3, -1}},     // kernel, buffer, kernel, buffer, kernel: the last step is not timed
        {Refusing, EXDEV, 1, {2, 0, 0}},  // kernel, buffer, refused: the buffer from then on
        {Refusing, ENOSYS, 0, {1, 0, 0}}, // refused at once
    };
    for (const Case& c : cases) {
        SCOPED_TRACE("error " + std::to_string(c.m_nError) + " after " + std::to_string(c.m_nAllow));
        ScopedCopyCall seam(c.m_Call, c.m_nError, c.m_nAllow);
        std::vector<int> calls;
        for (int copy = 0; copy < 5; ++copy) {
            g_nCalls = 0;
            std::vector<int64_t> steps;
            const std::string out = dir.File("out-" + std::to_string(copy) + ".bin");
            ASSERT_TRUE(Copy(in, out, from, count, &steps));
            calls.push_back(g_nCalls);
            EXPECT_EQ(ReadFileBytes(out), expected) << "copy " << copy;
            ASSERT_EQ(steps.size(), 5u);
            EXPECT_EQ(steps.back(), count);
            for (size_t i = 0; i < steps.size(); ++i) {
                EXPECT_GT(steps[i], i ? steps[i - 1] : 0);
                EXPECT_LE(steps[i] - (i ? steps[i - 1] : 0), int64_t(1) << 20);
            }
        }
        for (int copy = 0; copy < 3; ++copy) {
            if (c.m_nCalls[copy] >= 0)
                EXPECT_EQ(calls[copy], c.m_nCalls[copy]) << "copy " << copy;
            else
                EXPECT_TRUE(calls[copy] == 2 || calls[copy] == 3) << calls[copy];
        }
        // Once settled, one way copies every step, and the next copy the same.
        EXPECT_TRUE(calls[3] == 0 || calls[3] == 5) << calls[3];
        EXPECT_EQ(calls[4], calls[3]);
    }
}

// Copies whose offsets stand at the same place in a page are timed apart
// from the others: once the others have settled, they still take turns.
TEST(KernelCopy, CopiesAtPageBoundariesAreTimedApart)
{
    ScopedTempDir dir;
    const int64_t count = (9 << 19) + 333; // five steps
    const std::string in = dir.File("in.bin");
    const Bytes source = Pattern(static_cast<size_t>(count) + 8192);
    ASSERT_TRUE(WriteFileBytes(in, source));
    ScopedCopyCall seam(Counting);
    // Three copies time six steps of each way for copies off the boundaries.
    for (int copy = 0; copy < 3; ++copy)
        ASSERT_TRUE(Copy(in, dir.File("off.bin"), 3, count));
    g_nCalls = 0;
    ASSERT_TRUE(Copy(in, dir.File("off.bin"), 3, count));
    EXPECT_TRUE(g_nCalls == 0 || g_nCalls == 5) << g_nCalls;
    // Kernel, buffer, kernel, buffer, kernel; the same bytes.
    g_nCalls = 0;
    std::vector<int64_t> steps;
    ASSERT_TRUE(Copy(in, dir.File("on.bin"), 4096 + 7, count, &steps, 7));
    EXPECT_EQ(g_nCalls, 3);
    Bytes expected(7, 0);
    expected.insert(expected.end(), source.begin() + 4096 + 7, source.begin() + 4096 + 7 + count);
    EXPECT_EQ(ReadFileBytes(dir.File("on.bin")), expected);
}

// A new kernel call forgets which way the old one settled on: the steps take
// turns again.
TEST(KernelCopy, ANewCallIsTimedAfresh)
{
    ScopedTempDir dir;
    const std::string in = dir.File("in.bin");
    ASSERT_TRUE(WriteFileBytes(in, Pattern((2 << 20) + 5)));
    {
        ScopedCopyCall seam(Refusing, EXDEV, 0);
        ASSERT_TRUE(Copy(in, dir.File("out.bin"), 0, (2 << 20) + 5));
        ASSERT_TRUE(Copy(in, dir.File("out.bin"), 0, (2 << 20) + 5));
        EXPECT_EQ(g_nCalls, 1);
    }
    ScopedCopyCall seam(Counting);
    ASSERT_TRUE(Copy(in, dir.File("out.bin"), 0, (2 << 20) + 5));
    // Kernel, buffer, kernel.
    EXPECT_EQ(g_nCalls, 2);
}

TEST(KernelCopy, ErrorsAndShortSourcesFail)
{
    ScopedTempDir dir;
    const std::string in = dir.File("in.bin");
    ASSERT_TRUE(WriteFileBytes(in, Pattern(4096)));
    {
        ScopedCopyCall seam(Refusing, EIO, 0);
        EXPECT_FALSE(Copy(in, dir.File("out.bin"), 0, 4096));
    }
    // The source ends before the count, by either way of copying.
    EXPECT_FALSE(Copy(in, dir.File("out.bin"), 100, 4096));
    {
        ScopedCopyCall seam(Refusing, EXDEV, 0);
        EXPECT_FALSE(Copy(in, dir.File("out.bin"), 100, 4096));
    }
    EXPECT_FALSE(CopyFileRange(-1, 0, -1, 0, 10));
    // A full device takes nothing.
    const int source = ::open(in.c_str(), O_RDONLY | O_CLOEXEC);
    const int full = ::open("/dev/full", O_WRONLY | O_CLOEXEC);
    ASSERT_GE(full, 0);
    EXPECT_FALSE(CopyFileRange(source, 0, full, 0, 4096));
    ::close(full);
    ::close(source);
}

using KernelCopySaveTest = WriterTest;

// Parts written by the kernel and, where it refuses, through the buffer are
// the same bytes.
TEST_F(KernelCopySaveTest, PartsAreTheSameWhenTheKernelRefuses)
{
    AudioFile* doc = OpenCopy("long-mono-32.mp3");
    ASSERT_NE(doc, nullptr);
    SplitFragment part;
    part.m_nStart = 3000;
    part.m_nLength = 15000;
    {
        ScopedCopyCall seam(Counting);
        ASSERT_TRUE(GetSplitApp()->SaveFragment(doc, part, m_Temp.WFile("kernel.mp3"), nullptr));
        EXPECT_GE(g_nCalls, 1);
    }
    for (int error : {EXDEV, ENOSYS, EINVAL}) {
        ScopedCopyCall seam(Refusing, error, 0);
        ASSERT_TRUE(GetSplitApp()->SaveFragment(doc, part, m_Temp.WFile("buffer.mp3"), nullptr));
        EXPECT_EQ(g_nCalls, 1);
        EXPECT_EQ(ReadFileBytes(m_Temp.File("buffer.mp3")), ReadFileBytes(m_Temp.File("kernel.mp3")));
    }
    GetSplitApp()->CloseFile(doc);
}
