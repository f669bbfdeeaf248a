/*
 * Checks DescriptorStream, an istream that reads a file through a descriptor, against
 * std::ifstream on the same file. Both streams replay one script of seeks, reads and peeks over a
 * 200 KiB patterned file. After each step they must report the same bytes, eof and fail flags and
 * position. A second test opens two streams on one descriptor. Each stream must keep its own
 * position and leave the descriptor's offset at 0, and after Detach a stream reads nothing while
 * the descriptor stays usable.
 */
#include "engine/DescriptorStream.h"
#include "tests/support/TestSupport.h"

#include <gtest/gtest.h>

#include <fcntl.h>
#include <unistd.h>

#include <fstream>
#include <string>
#include <vector>

namespace {

// 200 KiB: more than the stream's buffer, so that reads cross refills.
std::vector<unsigned char> Pattern()
{
    std::vector<unsigned char> bytes(200 * 1024);
    for (size_t i = 0; i < bytes.size(); ++i)
        bytes[i] = static_cast<unsigned char>((i * 7 + i / 251) & 0xFF);
    return bytes;
}

struct Step {
    // The three seek kinds map to beg, cur and end with `value` as the offset, kRead asks for
    // `value` bytes, and kPeek ignores `value`.
    enum Kind { kSeekBeg, kSeekCur, kSeekEnd, kRead, kPeek } kind;
    long long value; // the offset, or the bytes to read
};

// What a stream shows after a step: position, bytes read, state.
std::string Apply(std::istream& in, const Step& step)
{
    std::string bytes;
    switch (step.kind) {
    case Step::kSeekBeg: in.seekg(step.value, std::ios::beg); break;
    case Step::kSeekCur: in.seekg(step.value, std::ios::cur); break;
    case Step::kSeekEnd: in.seekg(step.value, std::ios::end); break;
    case Step::kRead:
        // The buffer is sized for the request and then cut to gcount(), so a short read shows only
        // the bytes delivered: reading 64 at 10 bytes before the end leaves 10.
        bytes.resize(static_cast<size_t>(step.value));
        in.read(bytes.data(), step.value);
        bytes.resize(static_cast<size_t>(in.gcount()));
        break;
    // At the end peek() returns the traits' EOF value rather than a byte, so the number itself is
    // recorded to compare that case too.
    case Step::kPeek: bytes = std::to_string(in.peek()); break;
    }
    // The flags are captured before clear(), and clear() is needed because tellg() returns -1 on a
    // failed stream and the next step must start from a good state in both streams.
    std::string seen = bytes + "|eof " + std::to_string(in.eof()) + " fail " + std::to_string(in.fail());
    in.clear();
    return seen + " at " + std::to_string(static_cast<long long>(in.tellg()));
}

} // namespace

TEST(DescriptorStream, ReadsAndSeeksAsAFileStream)
{
    ScopedTempDir dir;
    const std::string path = dir.File("bytes.bin");
    const std::vector<unsigned char> bytes = Pattern();
    ASSERT_TRUE(WriteFileBytes(path, bytes));
    const long long size = static_cast<long long>(bytes.size());

    // Apply clears the state after each step, so a failing step does not spoil the next one: after
    // the seek to -1 fails, the seek to 1 must still succeed in both streams.
    const Step steps[] = {
        {Step::kRead, 4},           {Step::kSeekCur, -3},  {Step::kRead, 10},
        {Step::kPeek, 0},           {Step::kSeekEnd, 0},   {Step::kPeek, 0},
        {Step::kSeekBeg, 70000},    {Step::kRead, 100000}, // past a refill, then straight in
        {Step::kSeekCur, -1000},    {Step::kRead, 2000},   {Step::kSeekEnd, -128},
        {Step::kRead, 128},         {Step::kRead, 1},    // at the end: nothing, eof
        {Step::kSeekEnd, -10},      {Step::kRead, 64},   // a short read at the end
        {Step::kSeekBeg, size + 5}, {Step::kRead, 3},    // beyond the end
        {Step::kSeekBeg, -1},       {Step::kSeekBeg, 1}, // a seek before the start fails
        {Step::kRead, 150000},      {Step::kSeekCur, 0},   {Step::kRead, size},
    };
    // The reference stream opens the same path on its own, so it shares no position with the
    // stream under test.
    std::ifstream file(path, std::ios::binary);
    const int fd = ::open(path.c_str(), O_RDONLY | O_CLOEXEC);
    ASSERT_GE(fd, 0);
    DescriptorStream stream(fd);
    ASSERT_TRUE(stream.IsOpen());
    // The step index in the failure message names the first step where the two streams differ.
    for (size_t i = 0; i < std::size(steps); ++i)
        ASSERT_EQ(Apply(stream, steps[i]), Apply(file, steps[i])) << "step " << i;
    ::close(fd);
}

TEST(DescriptorStream, StreamsOnOneDescriptorKeepTheirOwnPositions)
{
    ScopedTempDir dir;
    const std::string path = dir.File("bytes.bin");
    const std::vector<unsigned char> bytes = Pattern();
    ASSERT_TRUE(WriteFileBytes(path, bytes));
    const int fd = ::open(path.c_str(), O_RDONLY | O_CLOEXEC);
    ASSERT_GE(fd, 0);
    DescriptorStream a(fd);
    DescriptorStream b(fd);
    char x[8];
    char y[8];
    a.seekg(1000);
    a.read(x, 8);
    // b was never seeked, so it must read from 0 even though a has just read at 1000 on the same
    // descriptor.
    b.read(y, 8);
    EXPECT_EQ(std::vector<unsigned char>(x, x + 8),
              std::vector<unsigned char>(bytes.begin() + 1000, bytes.begin() + 1008));
    EXPECT_EQ(std::vector<unsigned char>(y, y + 8), std::vector<unsigned char>(bytes.begin(), bytes.begin() + 8));
    EXPECT_EQ(static_cast<long long>(a.tellg()), 1008);
    EXPECT_EQ(static_cast<long long>(b.tellg()), 8);
    // The descriptor's own offset never moves.
    EXPECT_EQ(::lseek(fd, 0, SEEK_CUR), 0);

    // Detached, a stream reads nothing; the descriptor stays open.
    a.Detach();
    EXPECT_FALSE(a.IsOpen());
    a.read(x, 1);
    EXPECT_EQ(a.gcount(), 0);
    // pread at offset 0 still returns a byte, so Detach did not close the descriptor.
    EXPECT_EQ(::pread(fd, x, 1, 0), 1);
    ::close(fd);
}
