/*
 * Gives a std::istream over a file descriptor, reading through a 64 KiB window filled with pread,
 * so the descriptor's own offset is left untouched. The buffer keeps the file offset of its
 * window's first byte. Underflow refills the window at the current position, large reads go
 * straight into the caller's memory, and seeks within the held bytes only move the read pointer.
 * Attach points the stream at another descriptor and drops whatever was held.
 */
#include "engine/DescriptorStream.h"

#include <sys/stat.h>
#include <unistd.h>

#include <algorithm>
#include <cerrno>
#include <cstring>

namespace {

constexpr size_t kBufferSize = 64 * 1024;

// Up to `count` bytes at `at`, going on after short reads; -1 on an error
// before anything was read.
ssize_t ReadAt(int fd, char* dest, size_t count, int64_t at)
{
    size_t done = 0;
    // For example, a 100-byte request answered with 60 and then 40 bytes returns 100, and an error
    // after the first 60 returns 60; EINTR is retried.
    while (done < count) {
        const ssize_t got = ::pread(fd, dest + done, count - done, static_cast<off_t>(at + done));
        if (got < 0 && errno == EINTR)
            continue;
        if (got < 0)
            return done > 0 ? static_cast<ssize_t>(done) : -1;
        if (got == 0)
            break;
        done += static_cast<size_t>(got);
    }
    return static_cast<ssize_t>(done);
}

} // namespace

// An unattached buffer answers every read with end of file and every seek with failure.
DescriptorStream::Buffer::Buffer() : m_Data(kBufferSize)
{
    Reset(-1);
}

void DescriptorStream::Buffer::Reset(int fd)
{
    m_nFd = fd;
    m_nStart = 0;
    setg(m_Data.data(), m_Data.data(), m_Data.data());
}

DescriptorStream::Buffer::int_type DescriptorStream::Buffer::underflow()
{
    if (gptr() < egptr())
        return traits_type::to_int_type(*gptr());
    // The window is emptied and anchored at the current position before the read, so a failed read
    // leaves the position where it was.
    const int64_t at = Position();
    m_nStart = at;
    setg(m_Data.data(), m_Data.data(), m_Data.data());
    if (m_nFd < 0)
        return traits_type::eof();
    const ssize_t got = ReadAt(m_nFd, m_Data.data(), m_Data.size(), at);
    if (got <= 0)
        return traits_type::eof();
    setg(m_Data.data(), m_Data.data(), m_Data.data() + got);
    return traits_type::to_int_type(*gptr());
}

std::streamsize DescriptorStream::Buffer::xsgetn(char* dest, std::streamsize count)
{
    std::streamsize done = 0;
    while (done < count) {
        const std::streamsize held = egptr() - gptr();
        // For example, asking 200 KiB with 10 KiB held copies the 10 KiB, then reads the remaining
        // 190 KiB, at least a window's size, in one call; smaller remainders refill the window
        // through underflow.
        if (held > 0) {
            const std::streamsize take = std::min(held, count - done);
            std::memcpy(dest + done, gptr(), static_cast<size_t>(take));
            setg(eback(), gptr() + take, egptr());
            done += take;
            continue;
        }
        if (count - done >= static_cast<std::streamsize>(m_Data.size())) {
            // A large read goes straight into the caller's bytes.
            if (m_nFd < 0)
                break;
            const int64_t at = Position();
            const std::streamsize want = count - done;
            const ssize_t got = ReadAt(m_nFd, dest + done, static_cast<size_t>(want), at);
            if (got <= 0)
                break;
            // The empty window is anchored just past the bytes read directly, so the next read
            // continues from there.
            m_nStart = at + got;
            setg(m_Data.data(), m_Data.data(), m_Data.data());
            done += got;
            if (got < want)
                break; // the file ended
            continue;
        }
        if (traits_type::eq_int_type(underflow(), traits_type::eof()))
            break;
    }
    return done;
}

DescriptorStream::Buffer::pos_type DescriptorStream::Buffer::MoveTo(int64_t position)
{
    if (m_nFd < 0 || position < 0)
        return pos_type(off_type(-1));
    // Within the bytes held, only the read position moves.
    if (position >= m_nStart && position <= m_nStart + (egptr() - eback())) {
        setg(eback(), eback() + (position - m_nStart), egptr());
    } else {
        // Anywhere else, including past the end of the file, nothing is read until the next
        // underflow.
        m_nStart = position;
        setg(m_Data.data(), m_Data.data(), m_Data.data());
    }
    return pos_type(off_type(position));
}

DescriptorStream::Buffer::pos_type DescriptorStream::Buffer::seekoff(off_type offset, std::ios_base::seekdir way,
                                                                     std::ios_base::openmode which)
{
    // Output positions are not kept, so only input seeks are served.
    if (m_nFd < 0 || !(which & std::ios_base::in))
        return pos_type(off_type(-1));
    int64_t base = 0;
    if (way == std::ios_base::cur) {
        base = Position();
    } else if (way == std::ios_base::end) {
        // From the end, the base is the file's current size; for example, seekoff(-128, end) on a
        // 1000-byte file moves to 872.
        struct stat status {};
        if (::fstat(m_nFd, &status) != 0)
            return pos_type(off_type(-1));
        base = static_cast<int64_t>(status.st_size);
    }
    return MoveTo(base + static_cast<int64_t>(offset));
}

DescriptorStream::Buffer::pos_type DescriptorStream::Buffer::seekpos(pos_type position, std::ios_base::openmode which)
{
    return seekoff(off_type(position), std::ios_base::beg, which);
}

DescriptorStream::DescriptorStream() : std::istream(nullptr)
{
    // The member buffer is built after the istream base, so it is attached here; rdbuf also clears
    // the bad state that the null buffer set.
    rdbuf(&m_Buffer);
}

DescriptorStream::DescriptorStream(int fd) : DescriptorStream()
{
    Attach(fd);
}

void DescriptorStream::Attach(int fd)
{
    m_Buffer.Reset(fd);
    // Flags from reads on the previous descriptor, such as end of file, are cleared as well.
    clear();
}
