// WavParser: the RIFF header, the fmt chunk's fields and the walk to the
// data chunk.

#include "engine/formats/wav/WavParser.h"

#include "engine/Bytes.h"

#include <climits>
#include <cstring>
#include <utility>
#include <vector>

namespace {

// Format tags that are read; A-law, mu-law and the rest would be rescaled as
// linear PCM.
constexpr uint16_t kTagPcm = 1;
constexpr uint16_t kTagFloat = 3;
constexpr uint16_t kTagExtensible = 0xFFFE;

// The header search reads this much at a time and walks the chunk headers
// inside it.
constexpr size_t kSearchBlock = 1 << 20;

} // namespace

bool WavParser::ParseHeader()
{
    return CheckRiff() && ReadWaveFmt() && ReadFmtFields() && FindData();
}

bool WavParser::CheckRiff()
{
    uint8_t b[4];
    return ReadAt(b, 4, 0) == 4 && std::memcmp(b, "RIFF", 4) == 0;
}

bool WavParser::ReadWaveFmt()
{
    uint8_t b[12];
    if (ReadAt(b, 12, 8) != 12 || std::memcmp(b, "WAVE", 4) != 0 || std::memcmp(b + 4, "fmt ", 4) != 0)
        return false;
    m_Info.m_nFmtSize = ReadLE32(b + 8);
    return true;
}

bool WavParser::ReadFmtFields()
{
    uint8_t b[14];
    if (ReadAt(b, 14, 20) != 14)
        return false;
    m_Info.m_nFormatTag = ReadLE16(b);
    m_Info.m_nChannels = ReadLE16(b + 2);
    m_Info.m_nSampleRate = static_cast<int>(ReadLE32(b + 4));
    m_Info.m_nByteRate = ReadLE32(b + 8);
    m_Info.m_nBlockAlign = ReadLE16(b + 12);
    const uint32_t rate = ReadLE32(b + 4);
    // Everything below divides by these; beyond what real files use, a
    // header would set the cost of every conversion into this format.
    if (m_Info.m_nChannels < kMinChannels || m_Info.m_nChannels > kMaxChannels || rate < kMinSampleRate
        || rate > kMaxSampleRate || m_Info.m_nByteRate == 0)
        return false;

    switch (m_Info.m_nFormatTag) {
    case kTagPcm: m_bFloat = false; break;
    case kTagFloat: m_bFloat = true; break;
    case kTagExtensible: {
        // The sub-format GUID starts at fmt byte 24; its first two bytes are
        // the plain format tag. sox and ffmpeg write 0xFFFE for 24- and 32-bit
        // integer files too.
        uint8_t sub[2];
        if (m_Info.m_nFmtSize < 40 || ReadAt(sub, 2, 20 + 24) != 2)
            return false;
        const uint16_t tag = ReadLE16(sub);
        if (tag == kTagPcm)
            m_bFloat = false;
        else if (tag == kTagFloat)
            m_bFloat = true;
        else
            return false;
        break;
    }
    default: return false;
    }

    // The header's own bits field is not read: the byte rate decides.
    const uint64_t bits = m_Info.m_nByteRate * 8 / (uint64_t(m_Info.m_nChannels) * rate);
    if (bits < kMinSampleBits || bits > kMaxSampleBits || bits % 8 != 0)
        return false;
    m_Info.m_nBitsPerSample = static_cast<uint16_t>(bits);
    if (m_bFloat && bits != 32)
        return false;
    return FrameSize() > 0;
}

bool WavParser::FindData()
{
    const uint64_t size = static_cast<uint64_t>(m_Info.m_nSize);
    const uint64_t start = 20 + m_Info.m_nFmtSize;
    uint8_t b[8];
    int64_t found = -1;
    // The search reads large blocks: a chunk header inside the block costs
    // no read, whatever the layout of chunks or zeros.
    std::vector<uint8_t> block(kSearchBlock);
    uint64_t blockStart = 0;
    size_t blockBytes = 0;
    auto headerAt = [&](uint64_t pos) -> const uint8_t* {
        if (pos < blockStart || pos - blockStart + 8 > blockBytes) {
            blockStart = pos;
            blockBytes = ReadAt(block.data(), block.size(), pos);
            if (blockBytes < 8)
                return nullptr;
        }
        return block.data() + (pos - blockStart);
    };
    // Long runs of zeros the walk met: the byte search passes them by, as
    // no "data" can lie in or across them.
    std::vector<std::pair<uint64_t, uint64_t>> zeros;
    // Walk the chunks: id, size, the data padded to an even length.
    for (uint64_t pos = start + (m_Info.m_nFmtSize & 1); pos + 8 <= size;) {
        const uint8_t* header = headerAt(pos);
        if (!header)
            break;
        if (std::memcmp(header, "data", 4) == 0) {
            found = static_cast<int64_t>(pos);
            break;
        }
        const uint64_t length = ReadLE32(header + 4);
        if (length == 0 && ReadLE32(header) == 0) {
            // A run of zeros is a run of empty chunks: skip it whole, in
            // steps of eight, as far as the block holds zeros.
            const uint8_t* p = header + 8;
            const uint8_t* const end = block.data() + blockBytes;
            while (end - p >= 8 && ReadLE32(p) == 0 && ReadLE32(p + 4) == 0)
                p += 8;
            const uint64_t next = pos + static_cast<uint64_t>(p - header);
            if (!zeros.empty() && zeros.back().second == pos)
                zeros.back().second = next;
            else if (next - pos >= kSearchBlock / 16)
                zeros.emplace_back(pos, next);
            pos = next;
            continue;
        }
        pos += 8 + length + (length & 1);
    }
    // A walk that ran off the file falls back on searching the bytes.
    if (found < 0) {
        size_t run = 0;
        for (uint64_t pos = start; pos + 8 <= size && found < 0;) {
            while (run < zeros.size() && zeros[run].second <= pos)
                ++run;
            if (run < zeros.size() && zeros[run].first <= pos) {
                pos = zeros[run].second;
                continue;
            }
            // Up to the next run of zeros, with the 7 bytes a header there
            // would end in.
            size_t want = block.size();
            if (run < zeros.size())
                want = static_cast<size_t>(std::min<uint64_t>(want, zeros[run].first - pos + 7));
            const size_t got = ReadAt(block.data(), want, pos);
            if (got < 8)
                return false;
            // Candidates are the positions whose 8 header bytes were read.
            const uint8_t* p = block.data();
            const uint8_t* const last = block.data() + got - 8;
            while (p <= last) {
                p = static_cast<const uint8_t*>(std::memchr(p, 'd', static_cast<size_t>(last - p) + 1));
                if (!p)
                    break;
                if (std::memcmp(p, "data", 4) == 0) {
                    found = static_cast<int64_t>(pos + static_cast<uint64_t>(p - block.data()));
                    break;
                }
                ++p;
            }
            pos += got - 7;
        }
        if (found < 0)
            return false;
    }
    if (ReadAt(b, 8, static_cast<uint64_t>(found)) != 8)
        return false;
    m_Info.m_nDataSize = ReadLE32(b + 4);
    m_Info.m_nDataOffset = static_cast<uint64_t>(found) + 8;

    // Positions cross interfaces as int milliseconds.
    const uint64_t duration = AudioBytes(m_Info) * 1000 / m_Info.m_nByteRate;
    if (duration > static_cast<uint64_t>(INT_MAX))
        return false;
    m_Info.m_nDuration = static_cast<unsigned int>(duration);
    return true;
}
