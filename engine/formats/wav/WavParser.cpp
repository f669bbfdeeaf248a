#include "engine/formats/wav/WavParser.h"

#include "engine/Bytes.h"
#include "engine/FileCopy.h"
#include "engine/IProgress.h"
#include "engine/StringConv.h"

#include <fcntl.h>
#include <sys/stat.h>
#include <unistd.h>

#include <algorithm>
#include <bit>
#include <cerrno>
#include <climits>
#include <cmath>
#include <cstring>
#include <limits>

namespace {

// Format tags that are read; A-law, mu-law and the rest would be rescaled as
// linear PCM.
constexpr uint16_t kTagPcm = 1;
constexpr uint16_t kTagFloat = 3;
constexpr uint16_t kTagExtensible = 0xFFFE;

constexpr int kCopyBlockFrames = 100000;
// The header search reads this much at a time and walks the chunk headers
// inside it.
constexpr size_t kSearchBlock = 1 << 20;

float ReadFloat(const uint8_t* b)
{
    return std::bit_cast<float>(ReadLE32(b));
}

int SampleWidth(const FileInfoStruct& info)
{
    return info.m_nBitsPerSample / 8;
}

// Frames per block: the wanted count, within kMaxBlockBytes, at least one.
size_t BlockFrames(size_t wanted, int frameSize)
{
    const size_t limit = WavParser::kMaxBlockBytes / static_cast<size_t>(frameSize);
    return std::max<size_t>(1, std::min(wanted, limit));
}

// Buckets frames into peak records. The boundaries lie at h x (count /
// points) bytes of the range; a frame is judged by the byte position of its
// channel-0 value (its most significant byte), and a frame at or beyond the
// next boundary closes the bucket and opens the next one. Frames may come in
// any number of blocks.
class PeakBuckets {
public:
    PeakBuckets(uint64_t count, int points, int frameSize, int width, bool isFloat, std::vector<GraphSample>* out)
        : m_dStep(static_cast<double>(count) / points)
        , m_nPoints(points)
        , m_nFrameSize(frameSize)
        , m_nValueOffset(width - 1)
        , m_nWidth(width)
        , m_bFloat(isFloat)
        , m_pOut(out)
        , m_nFirst(out->size())
    {
        m_nNext = BoundaryFrame(1);
    }

    // The frames of `bytes`, the first of which is frame `frame` of the range.
    void Feed(const uint8_t* bytes, size_t frames, uint64_t frame)
    {
        size_t i = 0;
        while (i < frames) {
            const uint64_t f = frame + i;
            if (!m_bOpen) {
                Open(Value(bytes, i));
                ++i;
                continue;
            }
            if (f >= m_nNext) {
                Close();
                ++m_nH;
                Open(Value(bytes, i));
                m_nNext = std::max(BoundaryFrame(m_nH), f + 1);
                ++i;
                continue;
            }
            // The frames up to the next boundary widen this bucket.
            const size_t run = static_cast<size_t>(std::min<uint64_t>(m_nNext - f, frames - i));
            Widen(bytes, i, i + run);
            i += run;
        }
    }

    void Finish()
    {
        if (m_bOpen && m_pOut->size() - m_nFirst < static_cast<size_t>(m_nPoints))
            Close();
        m_bOpen = false;
    }

private:
    // The first frame whose value lies at or beyond boundary h.
    uint64_t BoundaryFrame(uint64_t h) const
    {
        const double boundary = static_cast<double>(h) * m_dStep;
        if (!(boundary < 1.8e19))
            return UINT64_MAX;
        const double guess = std::ceil((boundary - m_nValueOffset) / m_nFrameSize);
        uint64_t k = guess > 0 ? static_cast<uint64_t>(guess) : 0;
        auto position = [this](uint64_t f) { return static_cast<double>(f * m_nFrameSize + m_nValueOffset); };
        while (k > 0 && position(k - 1) >= boundary)
            --k;
        while (position(k) < boundary)
            ++k;
        return k;
    }

    uint8_t Value(const uint8_t* bytes, size_t i) const
    {
        return WavParser::PeakValue(bytes + i * m_nFrameSize, m_nWidth, m_bFloat);
    }

    void Open(uint8_t v)
    {
        m_nMin = m_nMax = v;
        m_bOpen = true;
    }

    void Widen(const uint8_t* bytes, size_t from, size_t to)
    {
        uint8_t lo = m_nMin;
        uint8_t hi = m_nMax;
        if (m_bFloat) {
            for (size_t i = from; i < to; ++i) {
                const uint8_t v = Value(bytes, i);
                lo = std::min(lo, v);
                hi = std::max(hi, v);
            }
        } else {
            const uint8_t flip = m_nWidth > 1 ? 0x80 : 0x00;
            const uint8_t* p = bytes + m_nValueOffset;
            for (size_t i = from; i < to; ++i) {
                const uint8_t v = static_cast<uint8_t>(p[i * m_nFrameSize] ^ flip);
                lo = std::min(lo, v);
                hi = std::max(hi, v);
            }
        }
        m_nMin = lo;
        m_nMax = hi;
    }

    void Close()
    {
        GraphSample s;
        s.m_nMin = m_nMin;
        s.m_nMax = m_nMax;
        m_pOut->push_back(s);
    }

    double m_dStep;
    int m_nPoints;
    size_t m_nFrameSize;
    int m_nValueOffset;
    int m_nWidth;
    bool m_bFloat;
    std::vector<GraphSample>* m_pOut;
    size_t m_nFirst;
    uint64_t m_nH = 1;
    uint64_t m_nNext = 0;
    bool m_bOpen = false;
    uint8_t m_nMin = 128;
    uint8_t m_nMax = 128;
};

} // namespace

WavParser::WavParser()
{
    m_Info.m_nType = FT_WAV;
}

WavParser::~WavParser()
{
    Close();
}

int WavParser::FrameSize(const FileInfoStruct& info)
{
    return static_cast<int>(info.m_nChannels) * info.m_nBitsPerSample / 8;
}

uint64_t WavParser::AudioBytes(const FileInfoStruct& info)
{
    const int frame = FrameSize(info);
    const int64_t size = static_cast<int64_t>(info.m_nSize);
    if (frame <= 0 || size < 0 || info.m_nDataOffset >= static_cast<uint64_t>(size))
        return 0;
    const uint64_t bytes = std::min<uint64_t>(info.m_nDataSize, static_cast<uint64_t>(size) - info.m_nDataOffset);
    return bytes - bytes % static_cast<uint64_t>(frame);
}

int64_t WavParser::FrameAtMs(int64_t ms, int rate)
{
    if (ms <= 0 || rate <= 0)
        return 0;
    return ms * rate / 1000;
}

int64_t WavParser::FrameCount(int64_t startMs, int64_t lengthMs, int rate)
{
    if (lengthMs <= 0)
        return 0;
    return FrameAtMs(startMs + lengthMs, rate) - FrameAtMs(startMs, rate);
}

bool WavParser::OpenDescriptor(int fd, const std::wstring& path, bool preDecode, IProgress* progress)
{
    if (progress)
        progress->SetProgress(progress->GetProgress() / 100 * 100 + 100, true);
    if (!TakeSource(fd, path))
        return false;
    // The header's facts alone, for callers that read no peaks (a gain).
    if (!preDecode) {
        if (AudioBytes(m_Info) > 0)
            return true;
        Close();
        return false;
    }
    if (!BuildPeaks()) {
        Close();
        return false;
    }
    return true;
}

bool WavParser::OpenHeader(const std::wstring& path)
{
    if (!IsRegularFile(path)) {
        Close();
        return false;
    }
    int64_t size = 0;
    return TakeSource(OpenRegularFile(path, O_RDONLY, &size), path);
}

bool WavParser::TakeSource(int fd, const std::wstring& path)
{
    Close();
    m_Peaks.clear();
    m_nMinLevel = m_nMaxLevel = -1;
    if (fd < 0)
        return false;
    // What the descriptor shows is the identity checked before every later
    // read, and every read goes through it: the path may name another file
    // by now.
    m_nFd = fd;
    struct stat st {};
    if (!m_Identity.Record(m_nFd) || !m_Identity.IsAt(path) || ::fstat(m_nFd, &st) != 0) {
        Close();
        return false;
    }
    m_Info.m_nSize = static_cast<int64_t>(st.st_size);
    m_Info.m_sPath = path;
    m_Info.m_sName = FromPath(ToPath(path).filename());
    m_Info.m_nType = FT_WAV;
    if (!ParseHeader()) {
        Close();
        return false;
    }
    return true;
}

void WavParser::Close()
{
    if (m_nFd >= 0)
        ::close(m_nFd);
    m_nFd = -1;
    m_Identity.Clear();
}

SourceIdentity::State WavParser::GetSourceState()
{
    return m_Identity.Check(m_nFd, m_Info.m_sPath);
}

bool WavParser::Refresh()
{
    return false;
}

void WavParser::SetTemporary(bool temporary)
{
    m_Info.m_bTemporary = temporary;
}

bool WavParser::SaveTags()
{
    return true;
}

size_t WavParser::ReadAt(uint8_t* bytes, size_t count, uint64_t position)
{
    if (m_nFd < 0 || !bytes || count == 0 || position > static_cast<uint64_t>(std::numeric_limits<off_t>::max()))
        return 0;
    size_t got = 0;
    while (got < count) {
        const ssize_t n = ::pread(m_nFd, bytes + got, count - got, static_cast<off_t>(position + got));
        if (n < 0 && errno == EINTR)
            continue;
        if (n <= 0)
            break;
        got += static_cast<size_t>(n);
    }
    return got;
}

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

bool WavParser::BuildPeaks()
{
    m_Peaks.clear();
    const uint64_t bytes = AudioBytes(m_Info);
    if (bytes == 0)
        return false;
    const int duration = static_cast<int>(m_Info.m_nDuration);
    const uint64_t count = std::min<uint64_t>(
        static_cast<uint64_t>(FrameAtMs(duration, m_Info.m_nSampleRate)) * FrameSize(), bytes);
    const int points = duration / 10;
    if (points == 0)
        return true;
    if (!StreamPoints(m_Info.m_nDataOffset, count, &m_Peaks, points)) {
        m_Peaks.clear();
        return false;
    }
    return true;
}

bool WavParser::StreamPoints(uint64_t first, uint64_t count, std::vector<GraphSample>* out, int points)
{
    const int frame = FrameSize();
    const int width = SampleWidth(m_Info);
    if (count == 0 || width < 1 || width > 4)
        return false;
    if (points == 0)
        return true;
    const uint64_t frames = count / static_cast<uint64_t>(frame);
    if (frames == 0)
        return false;
    PeakBuckets buckets(count, points, frame, width, m_bFloat, out);
    const size_t blockFrames = BlockFrames(kCopyBlockFrames, frame);
    std::vector<uint8_t> block(blockFrames * static_cast<size_t>(frame));
    for (uint64_t f = 0; f < frames;) {
        const size_t n = static_cast<size_t>(std::min<uint64_t>(blockFrames, frames - f));
        const size_t want = n * static_cast<size_t>(frame);
        if (ReadAt(block.data(), want, first + f * frame) != want)
            return false;
        buckets.Feed(block.data(), n, f);
        f += n;
    }
    buckets.Finish();
    return true;
}

bool WavParser::MinMaxPoints(const uint8_t* bytes, size_t count, std::vector<GraphSample>* out, int points) const
{
    const int frame = FrameSize();
    const int width = SampleWidth(m_Info);
    if (!bytes || !out || count == 0 || width < 1 || width > 4 || points < 0)
        return false;
    const size_t frames = count / static_cast<size_t>(frame);
    if (points == 0)
        return true;
    if (frames == 0)
        return false;
    PeakBuckets buckets(count, points, frame, width, m_bFloat, out);
    buckets.Feed(bytes, frames, 0);
    buckets.Finish();
    return true;
}

uint8_t WavParser::PeakValue(const uint8_t* sample, int width, bool isFloat)
{
    if (isFloat) {
        const double f = ReadFloat(sample);
        if (std::isnan(f))
            return 128;
        return static_cast<uint8_t>(std::clamp(std::floor(f * 128.0), -128.0, 127.0) + 128.0);
    }
    const uint8_t msb = sample[width - 1];
    return width > 1 ? static_cast<uint8_t>(msb ^ 0x80) : msb;
}

bool WavParser::TablePoints(int startMs, int endMs, std::vector<GraphSample>* out, int points) const
{
    const int64_t count = static_cast<int64_t>(m_Peaks.size());
    const double stepMs = static_cast<double>(endMs - startMs) / points;
    auto entry = [&](int64_t i) { return m_Peaks[static_cast<size_t>(std::min(i, count - 1))]; };
    for (int k = 0; k < points; ++k) {
        const int64_t i0 = static_cast<int64_t>((k * stepMs + startMs) / 10.0);
        const int64_t i1 = static_cast<int64_t>(((k + 1) * stepMs + startMs) / 10.0);
        GraphSample point;
        if (i0 == i1) {
            point = entry(i0);
        } else if (i0 < i1) {
            point = entry(i0);
            for (int64_t i = i0 + 1; i < i1 && i < count; ++i) {
                point.m_nMin = std::min(point.m_nMin, m_Peaks[static_cast<size_t>(i)].m_nMin);
                point.m_nMax = std::max(point.m_nMax, m_Peaks[static_cast<size_t>(i)].m_nMax);
            }
        } else {
            point.m_nMin = point.m_nMax = 0;
        }
        out->push_back(point);
    }
    return true;
}

bool WavParser::GetWaveform(int startMs, int endMs, std::vector<GraphSample>* out, int points, double msPerPoint)
{
    if (!out || points < 0 || m_nFd < 0)
        return false;
    if (points == 0)
        return true;
    // Zoomed out, points come from the 10 ms table; zoomed in, the few frames
    // under the range are read.
    if (msPerPoint >= 10.0 && !m_Peaks.empty() && startMs >= 0)
        return TablePoints(startMs, endMs, out, points);
    const int rate = m_Info.m_nSampleRate;
    const uint64_t frame = static_cast<uint64_t>(FrameSize());
    const uint64_t first = static_cast<uint64_t>(FrameAtMs(startMs, rate)) * frame + m_Info.m_nDataOffset;
    const uint64_t end = DataEnd();
    if (first > end)
        return false;
    const int64_t span = static_cast<int64_t>(endMs) - startMs;
    const uint64_t count = std::min(static_cast<uint64_t>(FrameAtMs(span, rate)) * frame, end - first);
    return StreamPoints(first, count, out, points);
}

int64_t WavParser::ConvertedSize(int64_t count, const FileInfoStruct& target) const
{
    if (count < 0 || target.m_nSampleRate <= 0 || target.m_nChannels == 0 || m_Info.m_nSampleRate <= 0
        || m_Info.m_nChannels == 0 || m_Info.m_nBitsPerSample == 0)
        return -1;
    const double size = static_cast<double>(target.m_nSampleRate) / m_Info.m_nSampleRate * static_cast<double>(count)
                        * (static_cast<double>(target.m_nChannels) / m_Info.m_nChannels)
                        * (static_cast<double>(target.m_nBitsPerSample) / m_Info.m_nBitsPerSample);
    return static_cast<int64_t>(std::ceil(size));
}

bool WavParser::ConvertSample(const uint8_t* source, int sourceWidth, bool sourceFloat, uint8_t* target,
                              int targetWidth)
{
    if (sourceWidth < 1 || sourceWidth > 4 || targetWidth < 1 || targetWidth > 4)
        return false;
    uint8_t floatBytes[4];
    if (sourceFloat) {
        if (sourceWidth != 4)
            return false;
        // Limited in double: +1.0 would not fit, NaN has no integer.
        double v = static_cast<double>(ReadFloat(source)) * 2147483648.0;
        v = std::isnan(v) ? 0.0 : std::clamp(v, -2147483648.0, 2147483647.0);
        WriteLE32(floatBytes, static_cast<uint32_t>(static_cast<int32_t>(v)));
        source = floatBytes;
    }
    const int n = std::min(sourceWidth, targetWidth);
    std::memset(target, 0, static_cast<size_t>(targetWidth));
    std::memcpy(target + targetWidth - n, source + sourceWidth - n, static_cast<size_t>(n));
    if ((sourceWidth == 1) != (targetWidth == 1))
        target[targetWidth - 1] ^= 0x80;
    return true;
}

bool WavParser::ConvertBlock(const uint8_t* bytes, size_t count, const FileInfoStruct& target,
                             std::vector<uint8_t>* out) const
{
    if (!out)
        return false;
    out->clear();
    if (!bytes || count == 0)
        return false;
    const int64_t size = ConvertedSize(static_cast<int64_t>(count), target);
    if (size <= 0)
        return false;
    const int sourceWidth = SampleWidth(m_Info);
    const int targetWidth = target.m_nBitsPerSample / 8;
    if (sourceWidth < 1 || sourceWidth > 4 || targetWidth < 1 || targetWidth > 4)
        return false;
    const size_t sourceChannels = m_Info.m_nChannels;
    const size_t targetChannels = target.m_nChannels;
    const size_t sourceFrame = static_cast<size_t>(FrameSize());
    const size_t targetFrame = targetChannels * static_cast<size_t>(targetWidth);
    const size_t sourceFrames = count / sourceFrame;
    if (sourceFrames == 0 || targetFrame > static_cast<size_t>(size))
        return false;

    // Where each target channel comes from: the same channel, a mono source
    // in both channels 0 and 1, else nothing (silence).
    std::vector<int64_t> from(targetChannels, -1);
    for (size_t c = 0; c < targetChannels; ++c) {
        if (c < sourceChannels)
            from[c] = static_cast<int64_t>(c);
        else if (sourceChannels == 1 && c == 1)
            from[c] = 0;
    }
    const uint8_t silence = targetWidth == 1 ? 0x80 : 0x00;

    out->assign(static_cast<size_t>(size), 0);
    const double step = static_cast<double>(m_Info.m_nSampleRate) / target.m_nSampleRate;
    double t = 0.0;
    size_t written = 0;
    for (;;) {
        const size_t s = static_cast<size_t>(t);
        if (s >= sourceFrames || written + targetFrame > out->size())
            break;
        const uint8_t* in = bytes + s * sourceFrame;
        uint8_t* o = out->data() + written;
        for (size_t c = 0; c < targetChannels; ++c) {
            uint8_t* sample = o + c * static_cast<size_t>(targetWidth);
            if (from[c] < 0) {
                std::memset(sample, 0, static_cast<size_t>(targetWidth));
                sample[targetWidth - 1] = silence;
            } else if (!ConvertSample(in + static_cast<size_t>(from[c]) * sourceWidth, sourceWidth, m_bFloat, sample,
                                      targetWidth)) {
                out->clear();
                return false;
            }
        }
        written += targetFrame;
        t += step;
    }
    out->resize(written);
    return written > 0;
}

bool WavParser::WriteRange(int startMs, int lengthMs, std::fstream& out, FileInfoStruct* target, IProgress* progress)
{
    const int base = progress ? progress->GetProgress() / 100 * 100 : 0;
    auto finish = [&](bool result) {
        if (progress)
            progress->SetProgress(base + 100, true);
        return result;
    };
    if (m_nFd < 0 || !out.is_open() || !target || startMs < 0 || lengthMs < 0)
        return finish(false);
    const int rate = m_Info.m_nSampleRate;
    const uint64_t frame = static_cast<uint64_t>(FrameSize());
    const uint64_t end = DataEnd();
    const uint64_t first = static_cast<uint64_t>(FrameAtMs(startMs, rate)) * frame + m_Info.m_nDataOffset;
    if (first > end)
        return finish(false);
    uint64_t count = std::min(static_cast<uint64_t>(FrameCount(startMs, lengthMs, rate)) * frame, end - first);
    // A range to the source's end takes its last whole frame, which the
    // millisecond length may fall short of.
    if (static_cast<int64_t>(startMs) + lengthMs >= static_cast<int64_t>(m_Info.m_nDuration))
        count = end - first;

    // The 32-bit sizes of the output header would wrap.
    const std::streamoff at = out.tellp();
    const int64_t converted = ConvertedSize(static_cast<int64_t>(count), *target);
    if (at < 0 || converted < 0 || static_cast<uint64_t>(at) + static_cast<uint64_t>(converted) > 0xFFFFFFFFull)
        return finish(false);

    const bool same = !m_bFloat && target->m_nChannels == m_Info.m_nChannels
                      && target->m_nSampleRate == m_Info.m_nSampleRate
                      && target->m_nBitsPerSample == m_Info.m_nBitsPerSample;
    const size_t blockBytes = BlockFrames(kCopyBlockFrames, static_cast<int>(frame)) * frame;
    std::vector<uint8_t> block(static_cast<size_t>(std::min<uint64_t>(blockBytes, std::max<uint64_t>(count, 1))));
    std::vector<uint8_t> convertedBlock;
    for (uint64_t done = 0; done < count;) {
        const size_t want = static_cast<size_t>(std::min<uint64_t>(block.size(), count - done));
        const size_t got = ReadAt(block.data(), want, first + done);
        if (got != want)
            return finish(false); // the source ended early
        if (same) {
            out.write(reinterpret_cast<const char*>(block.data()), static_cast<std::streamsize>(got));
        } else {
            if (!ConvertBlock(block.data(), got, *target, &convertedBlock))
                return finish(false);
            out.write(reinterpret_cast<const char*>(convertedBlock.data()),
                      static_cast<std::streamsize>(convertedBlock.size()));
        }
        if (!out)
            return finish(false);
        done += got;
        if (progress)
            progress->SetProgress(base + static_cast<int>(done * 100 / count), true);
    }
    return finish(true);
}

void WavParser::ComputeMinMax()
{
    const uint64_t bytes = AudioBytes(m_Info);
    const int frame = FrameSize();
    const int width = SampleWidth(m_Info);
    if (m_nFd < 0 || bytes == 0 || width < 1 || width > 4)
        return;
    const size_t samples = static_cast<size_t>(frame / width);
    const size_t blockFrames = BlockFrames(1000, frame);
    std::vector<uint8_t> block(blockFrames * static_cast<size_t>(frame));
    int lo = 255;
    int hi = 0;
    const uint64_t frames = bytes / static_cast<uint64_t>(frame);
    for (uint64_t f = 0; f < frames;) {
        const size_t n = static_cast<size_t>(std::min<uint64_t>(blockFrames, frames - f));
        const size_t want = n * static_cast<size_t>(frame);
        // A level measured over part of the file would raise the rest too far.
        if (ReadAt(block.data(), want, m_Info.m_nDataOffset + f * frame) != want)
            return;
        for (size_t i = 0; i < n * samples; ++i) {
            const int v = PeakValue(block.data() + i * static_cast<size_t>(width), width, m_bFloat);
            lo = std::min(lo, v);
            hi = std::max(hi, v);
        }
        f += n;
    }
    m_nMinLevel = lo;
    m_nMaxLevel = hi;
}

void WavParser::GetMinMax(int* minimum, int* maximum)
{
    if (m_nMinLevel < 0 && m_nMaxLevel < 0)
        ComputeMinMax();
    if (minimum)
        *minimum = m_nMinLevel;
    if (maximum)
        *maximum = m_nMaxLevel;
}

bool WavParser::WriteHeader(std::ostream& out, uint32_t dataSize)
{
    if (m_nFd < 0 || m_Info.m_nDataOffset < 4)
        return false;
    std::vector<uint8_t> head(static_cast<size_t>(m_Info.m_nDataOffset - 4));
    if (ReadAt(head.data(), head.size(), 0) != head.size())
        return false;
    uint8_t size[4];
    WriteLE32(size, dataSize);
    out.write(reinterpret_cast<const char*>(head.data()), static_cast<std::streamsize>(head.size()));
    out.write(reinterpret_cast<const char*>(size), 4);
    return static_cast<bool>(out);
}
