#include "engine/adapters/TagFile.h"

#include "engine/StringConv.h"

#include <boost/filesystem.hpp>

TagFile::TagFile(const std::wstring& path)
{
    boost::system::error_code ec;
    m_nSize = boost::filesystem::file_size(ToPath(path), ec);
    m_Stream.open(ToPath(path).c_str(), std::ios::binary);
    m_bOpen = !ec && m_Stream.is_open();
}
