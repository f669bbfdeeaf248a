/*
 * Opens a file by path or wraps a caller's descriptor, recording its size. The stream pointer
 * starts at the path stream; the descriptor constructor repoints it to the descriptor stream.
 */
#include "engine/adapters/TagFile.h"

#include "engine/StringConv.h"

#include <boost/filesystem.hpp>

#include <sys/stat.h>

TagFile::TagFile(const std::wstring& path)
{
    boost::system::error_code ec;
    m_nSize = boost::filesystem::file_size(ToPath(path), ec);
    m_File.open(ToPath(path).c_str(), std::ios::binary);
    m_bOpen = !ec && m_File.is_open();
}

TagFile::TagFile(int fd) : m_pStream(&m_Descriptor)
{
    struct stat status {};
    if (fd < 0 || ::fstat(fd, &status) != 0 || status.st_size < 0)
        return;
    m_nSize = static_cast<uintmax_t>(status.st_size);
    m_Descriptor.Attach(fd);
    m_bOpen = true;
}
