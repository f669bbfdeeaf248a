#include "engine/formats/mp3/CMP3Info.h"

#include "engine/formats/mp3/MpegHeader.h"
#include "engine/formats/mp3/TrailingTags.h"

#include "engine/Bytes.h"
#include "engine/IProgress.h"
#include "engine/StringConv.h"

#include <algorithm>
#include <array>
#include <climits>
#include <cstdio>
#include <cstring>
#include <fstream>

namespace {

std::wstring LastComponent(const std::wstring& path)
{
    std::wstring::size_type slash = path.find_last_of(L'/');
    return slash == std::wstring::npos ? path : path.substr(slash + 1);
}

// Whether a Layer III header (its first two bytes decide it) or an ID3v2 tag
// may start at `b`, of which 3 more bytes are readable.
inline bool MayStartHere(const uint8_t* b)
{
    // Sync bits, layer 01 and any version but the reserved 01, as
    // MpegHeader::IsLayer3Header tests them.
    const bool header = (b[0] == 0xFF) & ((b[1] & 0xE6) == 0xE2) & ((b[1] & 0x18) != 0x08);
    const bool id3 = (b[0] == 'I') & (b[1] == 'D') & (b[2] == '3');
    return header | id3;
}

// The index of the first of `n` positions where MayStartHere holds, or n.
// Each block is tested whole, without a branch a byte, which the compiler
// runs on many bytes at once; only a block with a start is looked into.
int FirstCandidate(const uint8_t* b, int n)
{
    constexpr int kBlock = 64;
    int i = 0;
    for (; i + kBlock <= n; i += kBlock) {
        uint8_t hits = 0;
        for (int k = 0; k < kBlock; ++k)
            hits |= static_cast<uint8_t>(MayStartHere(b + i + k));
        if (hits != 0)
            break;
    }
    for (; i < n; ++i) {
        if (MayStartHere(b + i))
            return i;
    }
    return n;
}

static_assert(MpegHeader::IsLayer3Header(0xFFFB9064u) && !MpegHeader::IsLayer3Header(0xFFFFFFFFu)
                  && !MpegHeader::IsLayer3Header(0xFFEB0000u) && MpegHeader::IsLayer3Header(0xFFE30000u),
              "MayStartHere mirrors the header test");

} // namespace

bool CMP3Info::GetStreamSize(std::istream& in, int* size)
{
    in.seekg(0, std::ios::end);
    std::streamoff end = in.tellg();
    in.clear();
    in.seekg(0, std::ios::beg);
    if (end < 0 || end > INT_MAX)
        return false;
    *size = static_cast<int>(end);
    return true;
}

CMP3Info::CMP3Info(const std::wstring& path)
{
    Reset();
    if (!path.empty())
        Scan(path, 0, true, nullptr);
    EmptyBuffer();
}

CMP3Info::~CMP3Info() = default;

void CMP3Info::Reset()
{
    m_sFileName.clear();
    m_nFlags = 0;
    m_nFrameCount = 0;
    m_nDuration = 0;
    m_nVersionId = 0;
    m_nLayer = 0;
    m_bProtection = false;
    m_nBitrate = 0;
    m_nSampleRate = 0;
    m_nMode = 0;
    m_nEmphasis = 0;
    m_bCopyright = false;
    m_bOriginal = false;
    m_bVBR = false;
    m_nAudioEnd = 0;
    m_nAppendedId3v2 = -1;
    m_nPeeledId3v2 = -1;
    m_Frames.clear();
}

void CMP3Info::EmptyBuffer()
{
    m_nFill = 0;
    m_nBase = 0;
    m_nPos = 0;
}

bool CMP3Info::IsHeader(uint32_t v)
{
    return MpegHeader::IsLayer3Header(v);
}

int CMP3Info::VersionOf(uint32_t v)
{
    return MpegHeader::VersionId(v);
}

int CMP3Info::LayerOf(uint32_t v)
{
    return MpegHeader::Layer(v);
}

int CMP3Info::BitrateOf(int versionId, int layer, int index)
{
    return MpegHeader::BitrateKbps(versionId, layer, index);
}

int CMP3Info::SampleRateOf(int versionId, int index)
{
    return MpegHeader::SampleRateHz(versionId, index);
}

int CMP3Info::FrameLength(int versionId, int layer, int bitrateKbps, int sampleRate, int padding)
{
    return MpegHeader::FrameBytes(versionId, layer, bitrateKbps, sampleRate, padding);
}

int CMP3Info::FrameLengthOf(uint32_t v)
{
    return MpegHeader::FrameLength(v);
}

int CMP3Info::SideInfoSize(int versionId, int mode)
{
    return MpegHeader::XingTagOffset(versionId == 3, mode == 3);
}

bool CMP3Info::HasXingTag(const uint8_t* frame)
{
    return GetVbrHeaderKind(frame) == VBR_XING;
}

CMP3Info::VbrHeaderKind CMP3Info::GetVbrHeaderKind(const uint8_t* frame)
{
    // The tag sits right behind the side information; encoders put it there
    // without counting a CRC, so the offset ignores the protection bit.
    const uint32_t v = ReadBE32(frame);
    const int at = MpegHeader::XingTagOffset(MpegHeader::IsMpeg1(v), MpegHeader::IsMono(v));
    if (std::memcmp(frame + at, "Xing", 4) == 0)
        return VBR_XING;
    if (std::memcmp(frame + at, "Info", 4) == 0 || std::memcmp(frame + 36, "Info", 4) == 0)
        return VBR_INFO;
    if (std::memcmp(frame + 36, "VBRI", 4) == 0)
        return VBR_VBRI;
    return VBR_NONE;
}

bool CMP3Info::FillBuffer(std::istream& in)
{
    if (!m_Buffer) {
        m_Buffer.reset(new uint8_t[m_nBlockSize]); // no need to clear what is read over
        EmptyBuffer();
    }
    // Probe before moving anything, so that a refill at the end of the data
    // leaves the buffer exactly as it was.
    if (in.peek() == std::char_traits<char>::eof()) {
        in.clear();
        return false;
    }
    int keep = std::min(m_nFill, kRefillKeep);
    int dropped = m_nFill - keep;
    if (keep > 0 && dropped > 0)
        std::memmove(m_Buffer.get(), m_Buffer.get() + dropped, keep);
    in.read(reinterpret_cast<char*>(m_Buffer.get()) + keep, m_nBlockSize - keep);
    int got = static_cast<int>(in.gcount());
    in.clear();
    m_nBase += dropped;
    m_nPos -= dropped;
    m_nFill = keep + got;
    return got > 0;
}

bool CMP3Info::ReadBuffered(std::istream& in, uint8_t* dest, int count, int* read)
{
    *read = 0;
    if (count <= 0)
        return true;
    if (m_Buffer && m_nPos >= 0 && m_nFill - m_nPos >= count) {
        std::memcpy(dest, m_Buffer.get() + m_nPos, count);
        m_nPos += count;
        *read = count;
        return true;
    }
    int copied = 0;
    if (m_Buffer && m_nPos >= 0 && m_nPos < m_nFill) {
        copied = m_nFill - m_nPos;
        std::memcpy(dest, m_Buffer.get() + m_nPos, copied);
        m_nPos += copied;
    }
    if (FillBuffer(in) && m_nPos >= 0) {
        int more = std::min(count - copied, m_nFill - m_nPos);
        if (more > 0) {
            std::memcpy(dest + copied, m_Buffer.get() + m_nPos, more);
            m_nPos += more;
            copied += more;
        }
    }
    *read = copied;
    return copied > 0;
}

int CMP3Info::SkipBuffered(std::istream& in, int n)
{
    if (m_Buffer && m_nPos >= 0 && n > m_nFill - m_nPos) {
        // Past the block (an ID3v2 tag, for one): the stream goes there
        // unread, and the search reads on from there.
        const int64_t target = int64_t(m_nBase) + m_nPos + n;
        if (target > INT_MAX)
            return -1;
        in.clear();
        in.seekg(target, std::ios::beg);
        if (!in) {
            in.clear();
            return -1;
        }
        m_nBase = static_cast<int>(target);
        m_nFill = 0;
        m_nPos = 0;
        n = 0;
    }
    while (m_nPos + n >= m_nFill) {
        if (!FillBuffer(in))
            return -1;
    }
    m_nPos += n;
    return m_nBase + m_nPos;
}

int CMP3Info::ReadBytes(std::istream& in, uint8_t* dest, int count, bool buffered)
{
    if (buffered) {
        int got = 0;
        ReadBuffered(in, dest, count, &got);
        return got;
    }
    in.read(reinterpret_cast<char*>(dest), count);
    int got = static_cast<int>(in.gcount());
    if (got < count)
        in.clear();
    return got;
}

bool CMP3Info::Skip(std::istream& in, int n, bool buffered)
{
    if (n <= 0)
        return true;
    if (buffered)
        return SkipBuffered(in, n) >= 0;
    std::streamoff before = in.tellg();
    in.seekg(n, std::ios::cur);
    std::streamoff after = in.tellg();
    if (!in || after == before) {
        in.clear();
        return false;
    }
    return true;
}

void CMP3Info::StepBack(std::istream& in, int n, bool buffered)
{
    if (buffered) {
        m_nPos -= n;
        return;
    }
    in.clear();
    in.seekg(-n, std::ios::cur);
}

int CMP3Info::Tell(std::istream& in, bool buffered)
{
    if (buffered)
        return m_nBase + m_nPos;
    return static_cast<int>(in.tellg());
}

bool CMP3Info::FindHeader(std::istream& in, uint8_t header[4], int skip, bool buffered)
{
    std::memset(header, 0, 4);
    // Every step is counted against the file's size: a source whose size
    // reads as 0 (a device) never ends a search with a short read.
    int64_t pos = Tell(in, buffered);
    auto fits = [&](int64_t n) { return pos >= 0 && n <= int64_t(m_nStreamSize) - pos; };
    if (skip > 0 && (!fits(skip) || !Skip(in, skip, buffered)))
        return false;
    pos += std::max(skip, 0);

    uint8_t b[4] = {0, 0, 0, 0};
    for (;;) {
        if (buffered)
            SkipToCandidate(in, &pos);
        if (!fits(4) || ReadBytes(in, b, 4, buffered) < 4)
            return false; // a partial header at the end of the data is none
        pos += 4;
        if (b[0] == 'I' && b[1] == 'D' && b[2] == '3') {
            // ID3v2: version minor and flags, then a syncsafe size.
            if (!fits(6) || !Skip(in, 2, buffered))
                return false;
            uint8_t s[4];
            if (ReadBytes(in, s, 4, buffered) < 4)
                return false;
            pos += 6;
            int size = ((s[0] & 0x7F) << 21) | ((s[1] & 0x7F) << 14) | ((s[2] & 0x7F) << 7) | (s[3] & 0x7F);
            // Behind the frames, a tag that ends where the audio does is
            // appended to it (one with a footer the trailing tags hold).
            if (m_nFrameCount > 0 && m_nAppendedId3v2 < 0 && b[3] >= 2 && b[3] <= 4 && pos + size == m_nStreamSize)
                m_nAppendedId3v2 = static_cast<int>(pos - 10);
            if (!fits(size) || !Skip(in, size, buffered))
                return false;
            pos += size;
            continue;
        }
        uint32_t v = ReadBE32(b);
        if (!IsHeader(v)) {
            StepBack(in, 3, buffered);
            pos -= 3;
            continue;
        }
        if (m_nFrameCount > 0)
            break;

        // Until a frame is accepted: a VBR header frame describes the stream
        // and carries no audio, so it is left out of the table.
        StepBack(in, 4, buffered);
        pos -= 4;
        uint8_t probe[kVbrProbeSize];
        int got = ReadBytes(in, probe, kVbrProbeSize, buffered);
        pos += got;
        VbrHeaderKind kind = got == kVbrProbeSize ? GetVbrHeaderKind(probe) : VBR_NONE;
        if (kind == VBR_NONE) {
            StepBack(in, got - 4, buffered);
            pos -= got - 4;
            break;
        }
        if (kind == VBR_XING || kind == VBR_VBRI)
            m_bVBR = true;
        // Skip the whole frame: its counters and seek table can fake a sync.
        int length = FrameLengthOf(v);
        if (length > kVbrProbeSize) {
            if (!fits(length - kVbrProbeSize) || !Skip(in, length - kVbrProbeSize, buffered))
                return false;
            pos += length - kVbrProbeSize;
        }
    }

    if (!IsHeader(ReadBE32(b)))
        return false;
    int offset = Tell(in, buffered) - 4;
    m_Frames.push_back(static_cast<uint32_t>(offset));
    std::memcpy(header, b, 4);
    return true;
}

bool CMP3Info::ReadFirstHeader(const std::wstring& path)
{
    std::ifstream in(ToPath(path).c_str(), std::ios::binary);
    return ReadFirstHeader(in);
}

void CMP3Info::SkipToCandidate(std::istream& in, int64_t* pos)
{
    for (;;) {
        if (*pos < 0 || m_nPos < 0)
            return;
        // Starts that leave 4 bytes of audio, and 4 bytes in the block.
        const int64_t room = int64_t(m_nStreamSize) - *pos - 3;
        if (room <= 0)
            return;
        const int inBlock = m_Buffer ? m_nFill - 3 - m_nPos : 0;
        const int n = static_cast<int>(std::min<int64_t>(room, inBlock));
        if (n > 0) {
            const int found = FirstCandidate(m_Buffer.get() + m_nPos, n);
            m_nPos += found;
            *pos += found;
            if (found < n || n == room)
                return;
        }
        // The refill keeps the block's last bytes, the starts not yet looked at.
        if (!FillBuffer(in))
            return;
    }
}

void CMP3Info::FindAudioEnd(std::istream& in, int size)
{
    const std::vector<TrailingTags::Tag> tags = TrailingTags::Find(in, size);
    m_nAudioEnd = tags.empty() ? size : tags.back().m_nStart;
    m_nStreamSize = m_nAudioEnd;
    // The appended ID3v2 tag nearest the audio, found from the end last.
    m_nPeeledId3v2 = -1;
    for (const TrailingTags::Tag& tag : tags)
        if (tag.m_nKind == TrailingTags::kId3v2)
            m_nPeeledId3v2 = tag.m_nStart;
}

int CMP3Info::Id3v2TagEnd(const uint8_t* b, size_t n, int offset)
{
    // "ID3", a major version of 2 to 4, a revision, flags, a syncsafe size.
    if (n < 10 || b[0] != 'I' || b[1] != 'D' || b[2] != '3' || b[3] < 2 || b[3] > 4 || b[4] == 0xFF)
        return -1;
    uint32_t size = 0;
    if (!ReadSyncSafe32(b + 6, &size))
        return -1;
    const bool footer = b[3] == 4 && (b[5] & 0x10) != 0;
    const int64_t end = int64_t(offset) + 10 + size + (footer ? 10 : 0);
    return end <= INT_MAX ? static_cast<int>(end) : -1;
}

int CMP3Info::TagInLastFrames(std::istream& in, const Accepted* frames, int count, int tagsStart, int* tagStart)
{
    if (count <= 0)
        return -1;
    const int from = static_cast<int>(frames[0].m_nOffset);
    const int64_t to = std::min<int64_t>(int64_t(frames[count - 1].m_nOffset) + frames[count - 1].m_nLength, tagsStart);
    if (to <= from)
        return -1;
    std::vector<uint8_t> window(static_cast<size_t>(to - from));
    in.clear();
    in.seekg(from, std::ios::beg);
    in.read(reinterpret_cast<char*>(window.data()), static_cast<std::streamsize>(window.size()));
    window.resize(static_cast<size_t>(std::max<std::streamsize>(in.gcount(), 0)));
    in.clear();
    for (int k = 0; k < count; ++k) {
        // Inside the frame, behind its header.
        const size_t begin = static_cast<size_t>(frames[k].m_nOffset - from) + MpegHeader::kHeaderBytes;
        const size_t end = std::min(window.size(),
                                    static_cast<size_t>(frames[k].m_nOffset - from) + frames[k].m_nLength);
        for (size_t i = begin; i < end; ++i) {
            const size_t left = window.size() - i;
            if (window[i] == 'I' && Id3v2TagEnd(window.data() + i, left, from + static_cast<int>(i)) == tagsStart) {
                *tagStart = from + static_cast<int>(i);
                return k;
            }
        }
    }
    return -1;
}

bool CMP3Info::ReadFirstHeader(std::istream& in)
{
    m_Buffer.reset();
    EmptyBuffer();
    Reset();
    struct Done {
        CMP3Info* m_pInfo;
        ~Done()
        {
            m_pInfo->m_Buffer.reset();
            m_pInfo->EmptyBuffer();
        }
    } done{this};
    int size = 0;
    if (!GetStreamSize(in, &size))
        return false;
    FindAudioEnd(in, size);
    m_nBlockSize = kFirstHeaderBlock;
    uint8_t h[4];
    for (int tries = 0; FindHeader(in, h, 0, true); ++tries) {
        if (tries >= 101)
            return false;
        uint32_t v = ReadBE32(h);
        if (!IsFollowedByFrame(in, v, static_cast<int>(m_Frames.back()), m_nAudioEnd)) {
            StepBack(in, 3, true); // a real header may start inside this one
            continue;
        }
        m_nVersionId = VersionOf(v);
        if (LayerOf(v) != 3)
            continue;
        m_nLayer = 3;
        m_nSampleRate = SampleRateOf(m_nVersionId, MpegHeader::SampleRateIndex(v));
        if (m_nSampleRate == 0)
            continue;
        m_nMode = MpegHeader::ChannelMode(v);
        return true;
    }
    return true;
}

bool CMP3Info::IsFollowedByFrame(std::istream& in, uint32_t v, int offset, int end)
{
    // Layer II data, for one, holds patterns that pass the header test now
    // and then; a real frame leads to the next one.
    int length = FrameLengthOf(v);
    if (length <= 0)
        return false;
    std::streamoff next = static_cast<std::streamoff>(offset) + length;
    if (next >= end)
        return true;
    // The stream's own position is kept: a buffered scan reads on from there.
    in.clear();
    std::streamoff here = in.tellg();
    uint8_t b[4] = {0, 0, 0, 0};
    in.seekg(next, std::ios::beg);
    in.read(reinterpret_cast<char*>(b), 4);
    in.clear();
    in.seekg(here, std::ios::beg);
    return IsHeader(ReadBE32(b)) || (b[0] == 'T' && b[1] == 'A' && b[2] == 'G');
}

bool CMP3Info::Scan(const std::wstring& path, int start, bool buffered, IProgress* progress)
{
    std::ifstream in(ToPath(path).c_str(), std::ios::binary);
    return Scan(in, path, start, buffered, progress);
}

bool CMP3Info::Scan(std::istream& in, const std::wstring& path, int start, bool buffered, IProgress* progress)
{
    if (buffered) {
        m_Buffer.reset();
        EmptyBuffer();
        m_nBlockSize = kBufferSize;
    }
    if (start < 1)
        Reset();
    int base = progress ? (progress->GetProgress() / 100) * 100 : 0;
    auto finish = [&](bool result) {
        m_Buffer.reset();
        EmptyBuffer();
        if (progress)
            progress->SetProgress(base + 100, true);
        return result;
    };

    int size = 0;
    if (!GetStreamSize(in, &size))
        return finish(false);
    // Where the last frame accepted ends: a scan that adds to the table
    // starts from the end of the frames it keeps.
    int wholeEnd = m_nFrameCount > 0 ? m_nAudioEnd : 0;
    FindAudioEnd(in, size);
    m_nAppendedId3v2 = -1;

    int skip = 0;
    int rejects = 0;
    int tick = 0;
    int64_t bitrateSum = 0;
    double durationSum = 0.0;
    // The last frames accepted, one more than are looked into for a tag.
    std::array<Accepted, kTagSearchFrames + 1> last{};
    int accepted = 0;
    const int tagsStart = m_nAudioEnd;
    uint8_t h[4];
    while (FindHeader(in, h, skip, buffered)) {
        if (tick < 1000) {
            ++tick;
        } else {
            tick = 0;
            if (progress && size > 0) {
                int64_t pos = Tell(in, buffered);
                progress->SetProgress(base + static_cast<int>(pos * 100 / size), true);
            }
        }
        if (rejects >= 101)
            return finish(false);

        uint32_t v = ReadBE32(h);
        if (m_nFrameCount == 0 && !IsFollowedByFrame(in, v, static_cast<int>(m_Frames.back()), m_nAudioEnd)) {
            // A sync pattern in data before the audio, judged as the
            // first-header search judges it: not listed, and the search goes
            // on from its second byte.
            m_Frames.pop_back();
            StepBack(in, 3, buffered);
            ++rejects;
            continue;
        }
        bool rejected = false;
        if (m_nFrameCount == 0) {
            m_nVersionId = VersionOf(v);
            m_nLayer = LayerOf(v);
            if (m_nLayer == 3)
                m_bProtection = !MpegHeader::HasCrc(v);
            else
                rejected = true;
        }
        int bitrate = 0;
        int rate = 0;
        if (!rejected) {
            bitrate = BitrateOf(m_nVersionId, m_nLayer, MpegHeader::BitrateIndex(v));
            if (bitrate <= 0)
                rejected = true;
        }
        if (!rejected) {
            // A header whose rate index is reserved still counts towards the average
            // bitrate: the sum is taken before the rate test.
            bitrateSum += bitrate;
            rate = SampleRateOf(m_nVersionId, MpegHeader::SampleRateIndex(v));
            if (rate == 0)
                rejected = true;
        }
        if (rejected) {
            ++rejects;
            continue;
        }
        int length = FrameLength(m_nVersionId, m_nLayer, bitrate, rate, MpegHeader::Padding(v));
        if (int64_t(m_Frames.back()) + length > m_nAudioEnd) {
            // A frame that runs past the audio's end, into the trailing tags
            // or past the file's end, is no audio: copied, its bytes would
            // reach a decoder as junk. Behind a frame it is the last one, cut
            // short, and the audio ends where it starts; before any frame it
            // was a sync pattern in other data.
            const int cut = static_cast<int>(m_Frames.back());
            m_Frames.pop_back();
            bitrateSum -= bitrate;
            if (m_nFrameCount > 0) {
                m_nAudioEnd = cut;
                break;
            }
            StepBack(in, 3, buffered);
            ++rejects;
            continue;
        }
        m_nSampleRate = rate;
        m_nMode = MpegHeader::ChannelMode(v);
        m_bCopyright = MpegHeader::IsCopyright(v);
        m_bOriginal = MpegHeader::IsOriginal(v);
        m_nEmphasis = MpegHeader::Emphasis(v);
        ++m_nFrameCount;
        durationSum += length * 8.0 / bitrate;
        skip = length - 4;
        rejects = 0;
        wholeEnd = static_cast<int>(m_Frames.back()) + length;
        last[static_cast<size_t>(accepted % static_cast<int>(last.size()))] = {m_Frames.back(), length, bitrate};
        ++accepted;
    }

    if (m_nFrameCount > 0) {
        // A last frame cut short, whose declared length an ID3v2 tag
        // appended to the audio fills: the frame is no audio, the tag is
        // appended. The frames behind it would be read in the tag's bytes.
        const int looked = std::min(accepted, kTagSearchFrames);
        std::array<Accepted, kTagSearchFrames> newest{};
        for (int k = 0; k < looked; ++k)
            newest[static_cast<size_t>(k)] =
                last[static_cast<size_t>((accepted - looked + k) % static_cast<int>(last.size()))];
        int tagStart = -1;
        const int cut = TagInLastFrames(in, newest.data(), looked, tagsStart, &tagStart);
        if (cut >= 0) {
            const Accepted& first = newest[static_cast<size_t>(cut)];
            for (int k = cut; k < looked; ++k) {
                const Accepted& f = newest[static_cast<size_t>(k)];
                bitrateSum -= f.m_nBitrate;
                durationSum -= f.m_nLength * 8.0 / f.m_nBitrate;
            }
            m_nFrameCount -= looked - cut;
            m_nAppendedId3v2 = tagStart;
            if (cut > 0) {
                wholeEnd = static_cast<int>(newest[static_cast<size_t>(cut - 1)].m_nOffset)
                           + newest[static_cast<size_t>(cut - 1)].m_nLength;
            } else if (accepted > looked) {
                const Accepted& before =
                    last[static_cast<size_t>((accepted - looked - 1) % static_cast<int>(last.size()))];
                wholeEnd = static_cast<int>(before.m_nOffset) + before.m_nLength;
            } else {
                wholeEnd = static_cast<int>(first.m_nOffset);
            }
        }
    }
    if (m_nFrameCount > 0 || accepted > 0) {
        // The audio ends where its last whole frame does: whatever follows
        // (a header with no frame, a frame cut short, zeros, junk, a tag not
        // peeled) is no audio, and no header behind it is a frame.
        while (!m_Frames.empty() && m_Frames.back() >= static_cast<uint32_t>(wholeEnd))
            m_Frames.pop_back();
        m_nAudioEnd = wholeEnd;
    }
    if (m_nFrameCount > 0) {
        m_nFlags |= 2;
        m_nBitrate = static_cast<unsigned int>(bitrateSum / m_nFrameCount);
        m_nDuration = static_cast<int>(durationSum);
    }
    m_sFileName = LastComponent(path);
    return finish(true);
}

int CMP3Info::GetFrameOffset(int index) const
{
    if (m_Frames.empty())
        return -1;
    if (index < 0)
        return static_cast<int>(m_Frames.front());
    if (index >= static_cast<int>(m_Frames.size()))
        return static_cast<int>(m_Frames.back());
    return static_cast<int>(m_Frames[index]);
}

int CMP3Info::GetFrameCount() const
{
    return static_cast<int>(m_Frames.size());
}

int CMP3Info::GetFirstFrameOffset() const
{
    return m_Frames.empty() ? 0 : static_cast<int>(m_Frames.front());
}

int CMP3Info::GetLastFrameOffset() const
{
    return m_Frames.empty() ? 0 : static_cast<int>(m_Frames.back());
}

void CMP3Info::ReverseBytes(uint8_t* bytes, int count)
{
    std::reverse(bytes, bytes + std::max(count, 0));
}

std::wstring CMP3Info::GetGenreText(int)
{
    return std::wstring();
}

std::wstring CMP3Info::FormatMinutesSeconds(int seconds)
{
    wchar_t text[32];
    std::swprintf(text, 32, L"%d:%02d", seconds / 60, seconds % 60);
    return text;
}
