// WavParser: the 10 ms peak table and the waveform's points, from the
// table or from the file.

#include "engine/formats/wav/WavParser.h"

#include <algorithm>
#include <cmath>
#include <cstdint>
#include <vector>

namespace {

// Buckets frames into peak records. The boundaries lie at h x (count /
// points) bytes of the range; a frame is judged by the byte position of its
// channel-0 value (its most significant byte), and a frame at or beyond the
// next boundary closes the bucket and opens the next one. Frames may come in
// any number of blocks.
class PeakBuckets {
public:
    // `m_dStep` is the bytes per bucket. `m_nValueOffset` is the byte of channel 0's most
    // significant byte within a frame. `m_nFirst` remembers how many records `out` already held,
    // so Finish counts only the records appended here.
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
        // Bucket 0 opens at frame 0, so the first boundary to look for is h = 1.
        m_nNext = BoundaryFrame(1);
    }

    // The frames of `bytes`, the first of which is frame `frame` of the range.
    void Feed(const uint8_t* bytes, size_t frames, uint64_t frame)
    {
        // `i` indexes the block and `f` is the frame's index in the whole range, so buckets carry
        // over across Feed calls.
        size_t i = 0;
        while (i < frames) {
            const uint64_t f = frame + i;
            if (!m_bOpen) {
                Open(Value(bytes, i));
                ++i;
                continue;
            }
            // `m_nNext` is raised to at least f + 1, so when one frame's span holds several
            // boundaries (more points than frames) each frame closes exactly one bucket. Boundary
            // `points` lies beyond the range's last frame, so Feed closes at most points - 1
            // buckets.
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
        // Closes the last bucket unless `points` records already exist. Clearing `m_bOpen` makes a
        // second Finish add nothing.
        if (m_bOpen && m_pOut->size() - m_nFirst < static_cast<size_t>(m_nPoints))
            Close();
        m_bOpen = false;
    }

private:
    // The first frame whose value lies at or beyond boundary h.
    uint64_t BoundaryFrame(uint64_t h) const
    {
        const double boundary = static_cast<double>(h) * m_dStep;
        // Values near or past the uint64_t range, and NaN, give UINT64_MAX, a frame no range
        // reaches.
        if (!(boundary < 1.8e19))
            return UINT64_MAX;
        // The division only guesses; the two loops correct floating-point rounding so that `k` is
        // the smallest frame whose value position is at or beyond the boundary. Example: step 400
        // with 16-bit stereo (frame 4, offset 1) gives a guess of ceil(399 / 4) = 100.
        // Position(99) = 397 is below 400 and position(100) = 401 is not, so k = 100.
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
            // This computes the same value as PeakValue (most significant byte, top bit flipped
            // for widths above 1), read directly from the bytes.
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

    // Only appends the current extremes; the caller opens the next bucket.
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
    // `m_nH` is the index of the boundary that ends the open bucket, and `m_nNext` is the first
    // frame of the next bucket.
    uint64_t m_nH = 1;
    uint64_t m_nNext = 0;
    bool m_bOpen = false;
    uint8_t m_nMin = 128;
    uint8_t m_nMax = 128;
};

} // namespace

// One record per whole 10 ms of the duration, over the frames of that duration. Example: 1234 ms
// at 44.1 kHz gives 123 records over floor(1234 × 44100 / 1000) = 54419 frames, so each record
// covers slightly more than 10 ms. A duration under 10 ms leaves the table empty and returns true.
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
        // An empty table sends GetWaveform to read from the file.
        m_Peaks.clear();
        return false;
    }
    return true;
}

// Reads whole frames only, block by block at `first` + f × frame; a trailing partial frame is not
// read, though it still counts in the bucket step. When a read fails, the records already appended
// stay in `out`.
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

// The same bucketing as StreamPoints over bytes already in memory, in a single Feed. Zero points
// succeed even when there are no whole frames.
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
        // floor(f × 128) is clamped to −128..127 and then shifted by 128. So 0.5 gives 192, −1.0
        // gives 0, and 1.0 is clamped to 255.
        return static_cast<uint8_t>(std::clamp(std::floor(f * 128.0), -128.0, 127.0) + 128.0);
    }
    const uint8_t msb = sample[width - 1];
    // Samples wider than 8 bits are signed little-endian; flipping the top bit of the most
    // significant byte makes them unsigned. The most negative 16-bit value, 0x8000, gives 0.
    return width > 1 ? static_cast<uint8_t>(msb ^ 0x80) : msb;
}

// Point k covers [startMs + k × stepMs, startMs + (k + 1) × stepMs) and merges the table entries
// i0..i1 - 1. Example: 1000 to 2000 ms over 4 points gives stepMs 250, so point 0 merges entries
// 100 to 124. Indices past the table repeat its last entry. A reversed range (endMs below startMs)
// gives zero records.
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

// For file reads, the range is the frames of startMs and of the span. It is cut to the data's end,
// so a start at the end has no bytes and fails in StreamPoints.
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
