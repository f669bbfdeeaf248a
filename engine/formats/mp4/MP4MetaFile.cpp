#include "engine/formats/mp4/MP4MetaFile.h"

#include "engine/StringConv.h"

bool MP4MetaFile::Open(const std::wstring& path)
{
    Close();
    if (!m_File.Open(path))
        return false;
    m_Stream.open(ToPath(path).c_str(), std::ios::in | std::ios::out | std::ios::binary);
    return m_Stream.is_open();
}

bool MP4MetaFile::Close()
{
    if (!m_Stream.is_open())
        return true;
    m_Stream.close();
    const bool ok = !m_Stream.fail();
    m_Stream.clear();
    return ok;
}

bool MP4MetaFile::ModifySampleByte(size_t track, uint32_t sampleId, uint8_t value, uint32_t byteOffset, uint8_t bits)
{
    if (!m_Stream.is_open() || track >= m_File.GetTracks().size() || bits > 7)
        return false;
    const std::vector<Mp4Sample>& samples = m_File.GetTracks()[track].m_Samples;
    if (sampleId < 1 || sampleId > samples.size())
        return false;
    const Mp4Sample& sample = samples[sampleId - 1];
    const uint32_t width = bits == 0 ? 1 : 2;
    if (uint64_t(byteOffset) + width > sample.m_nSize)
        return false;
    const std::streamoff at = static_cast<std::streamoff>(sample.m_nOffset + byteOffset);
    uint8_t bytes[2] = {value, 0};
    if (bits != 0) {
        m_Stream.seekg(at);
        m_Stream.read(reinterpret_cast<char*>(bytes), 2);
        if (m_Stream.gcount() != 2) {
            m_Stream.clear();
            return false;
        }
        const int s = bits;
        bytes[0] = uint8_t((bytes[0] & (0xFF << s)) | (value >> (8 - s)));
        bytes[1] = uint8_t((bytes[1] & (0xFF >> (8 - s))) | ((value << s) & 0xFF));
    }
    m_Stream.seekp(at);
    m_Stream.write(reinterpret_cast<const char*>(bytes), width);
    return static_cast<bool>(m_Stream);
}
