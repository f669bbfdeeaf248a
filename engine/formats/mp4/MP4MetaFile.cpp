/*
 * Patches single bytes of stored samples in an MPEG-4 file. Mp4File supplies the sample tables,
 * and a separate read-write descriptor does the positioned I/O. Locate turns a sample id and byte
 * offset into a file position and a width, checked against the sample's size. Patch merges a value
 * into those bytes, and the two Modify methods read, patch and write them back. Open must succeed
 * first, since every patch checks the descriptor.
 */
#include "engine/formats/mp4/MP4MetaFile.h"

#include "engine/FileCopy.h"
#include "engine/StringConv.h"

#include <algorithm>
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
    // The descriptor is marked closed before close runs, so a second Close returns true.
    const int fd = m_nFd;
    m_nFd = -1;
    return ::close(fd) == 0;
}

bool MP4MetaFile::Locate(size_t track, uint32_t sampleId, uint32_t byteOffset, uint8_t bits, int64_t* at,
                         size_t* width) const
{
    if (m_nFd < 0 || track >= m_File.GetTracks().size() || bits > 7)
        return false;
    const Mp4SampleTable& samples = m_File.GetTracks()[track].m_Samples;
    if (sampleId < 1 || sampleId > samples.size())
        return false;
    const Mp4Sample sample = samples[sampleId - 1];
    *width = bits == 0 ? 1 : 2;
    if (uint64_t(byteOffset) + *width > sample.m_nSize)
        return false;
    *at = static_cast<int64_t>(sample.m_nOffset + byteOffset);
    return true;
}

void MP4MetaFile::Patch(uint8_t* bytes, uint8_t value, uint8_t bits)
{
    if (bits == 0) {
        bytes[0] = value;
        return;
    }
    // For example, with bits 3 and value 0xAB (1010 1011), the first byte keeps its top five bits
    // and gets 101 as its low three. The second byte keeps its low three bits and gets 01011 as
    // its top five.
    const int s = bits;
    bytes[0] = uint8_t((bytes[0] & (0xFF << s)) | (value >> (8 - s)));
    bytes[1] = uint8_t((bytes[1] & (0xFF >> (8 - s))) | ((value << s) & 0xFF));
}

bool MP4MetaFile::ModifySampleByte(size_t track, uint32_t sampleId, uint8_t value, uint32_t byteOffset, uint8_t bits)
{
    int64_t at = 0;
    size_t width = 0;
    if (!Locate(track, sampleId, byteOffset, bits, &at, &width))
        return false;
    // An aligned value replaces the whole byte, so only a two-byte patch reads the old bits first.
    uint8_t bytes[2] = {value, 0};
    if (bits != 0 && !ReadAllAt(m_nFd, bytes, 2, at))
        return false;
    Patch(bytes, value, bits);
    return WriteAllAt(m_nFd, bytes, width, at);
}

bool MP4MetaFile::ModifySampleBytes(size_t track, const std::vector<GainNode>& patches)
{
    // Patches that follow one another in the file within 1 MiB are made in
    // one read and one write of the bytes they span.
    constexpr int64_t kWindow = 1 << 20;
    struct Place {
        int64_t m_nAt;
        size_t m_nWidth;
    };
    std::vector<Place> places;
    std::vector<uint8_t> window;
    size_t i = 0;
    while (i < patches.size()) {
        places.clear();
        int64_t begin = 0;
        int64_t end = 0;
        size_t j = i;
        for (; j < patches.size(); ++j) {
            const GainNode& p = patches[j];
            Place place{};
            if (!Locate(track, p.m_nSample, p.m_nByteOffset, p.m_nBits, &place.m_nAt, &place.m_nWidth))
                return false;
            const int64_t last = place.m_nAt + static_cast<int64_t>(place.m_nWidth);
            // A group ends when a patch lies before the previous one or would stretch the span
            // past 1 MiB. For example, patches at 100 (two bytes), 500 and then 50 share one read
            // of the 401 bytes from 100, and a new group starts at 50.
            if (j > i && (place.m_nAt < places.back().m_nAt || last - begin > kWindow))
                break;
            if (j == i)
                begin = place.m_nAt;
            end = std::max(end, last);
            places.push_back(place);
        }
        window.resize(static_cast<size_t>(end - begin));
        if (!ReadAllAt(m_nFd, window.data(), window.size(), begin))
            return false;
        // Patches run in list order on one buffer, so two patches sharing a byte both land. Groups
        // already written stay written when a later patch is refused.
        for (size_t k = 0; k < places.size(); ++k)
            Patch(window.data() + (places[k].m_nAt - begin), patches[i + k].m_nValue, patches[i + k].m_nBits);
        if (!WriteAllAt(m_nFd, window.data(), window.size(), begin))
            return false;
        i = j;
    }
    return true;
}
