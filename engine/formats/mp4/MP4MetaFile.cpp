#include "engine/formats/mp4/MP4MetaFile.h"

#include "engine/StringConv.h"

#include <cerrno>
#include <fcntl.h>
#include <unistd.h>

MP4MetaFile::~MP4MetaFile()
{
    Close();
}

bool MP4MetaFile::Open(const std::wstring& path)
{
    Close();
    if (!m_File.Open(path))
        return false;
    m_nFd = ::open(ToPath(path).c_str(), O_RDWR | O_CLOEXEC);
    return m_nFd >= 0;
}

bool MP4MetaFile::Close()
{
    if (m_nFd < 0)
        return true;
    const int fd = m_nFd;
    m_nFd = -1;
    return ::close(fd) == 0;
}

bool MP4MetaFile::ModifySampleByte(size_t track, uint32_t sampleId, uint8_t value, uint32_t byteOffset, uint8_t bits)
{
    if (m_nFd < 0 || track >= m_File.GetTracks().size() || bits > 7)
        return false;
    const std::vector<Mp4Sample>& samples = m_File.GetTracks()[track].m_Samples;
    if (sampleId < 1 || sampleId > samples.size())
        return false;
    const Mp4Sample& sample = samples[sampleId - 1];
    const size_t width = bits == 0 ? 1 : 2;
    if (uint64_t(byteOffset) + width > sample.m_nSize)
        return false;
    const off_t at = static_cast<off_t>(sample.m_nOffset + byteOffset);
    uint8_t bytes[2] = {value, 0};
    if (bits != 0) {
        ssize_t n;
        do
            n = ::pread(m_nFd, bytes, 2, at);
        while (n < 0 && errno == EINTR);
        if (n != 2)
            return false;
        const int s = bits;
        bytes[0] = uint8_t((bytes[0] & (0xFF << s)) | (value >> (8 - s)));
        bytes[1] = uint8_t((bytes[1] & (0xFF >> (8 - s))) | ((value << s) & 0xFF));
    }
    ssize_t n;
    do
        n = ::pwrite(m_nFd, bytes, width, at);
    while (n < 0 && errno == EINTR);
    return n == static_cast<ssize_t>(width);
}
