#pragma once

#include <cstdint>
#include <istream>
#include <streambuf>
#include <vector>

// An input stream over a descriptor it does not own, read by pread from a
// position of its own: several streams read one descriptor at once, on
// threads of their own, and none moves the descriptor's file offset. Seeks
// and reads behave as on a file stream (a read past the end is short and
// sets eof; a seek from the end goes by the file's size now).
class DescriptorStream : public std::istream {
public:
    DescriptorStream();
    // Reads `fd` from its first byte; -1 reads nothing.
    explicit DescriptorStream(int fd);
    DescriptorStream(const DescriptorStream&) = delete;
    DescriptorStream& operator=(const DescriptorStream&) = delete;

    // Reads `fd` from its first byte, with the state cleared; -1 detaches.
    void Attach(int fd);
    // The descriptor stays open: it belongs to the caller.
    void Detach() { Attach(-1); }
    bool IsOpen() const { return m_Buffer.m_nFd >= 0; }

private:
    class Buffer : public std::streambuf {
    public:
        Buffer();
        void Reset(int fd);

        int m_nFd = -1;

    protected:
        int_type underflow() override;
        std::streamsize xsgetn(char* dest, std::streamsize count) override;
        pos_type seekoff(off_type offset, std::ios_base::seekdir way, std::ios_base::openmode which) override;
        pos_type seekpos(pos_type position, std::ios_base::openmode which) override;

    private:
        // The file offset of the next byte to read.
        int64_t Position() const { return m_nStart + (gptr() - eback()); }
        pos_type MoveTo(int64_t position);

        std::vector<char> m_Data;
        int64_t m_nStart = 0; // the file offset of m_Data's first byte
    };

    Buffer m_Buffer;
};
