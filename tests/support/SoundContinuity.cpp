/*
 * Locates a source's sound in a recording of 16-bit stereo frames and measures how continuous it
 * is. The constructor indexes source positions by the bytes of two adjacent frames, and Find looks
 * a recording position up and confirms up to kMatch frames. Compare walks the recording, staying
 * in step while frames equal the source and otherwise resynchronising through Find. Along the way
 * it counts gaps, skips, repeats and foreign frames.
 */
#include "tests/support/SoundContinuity.h"

#include <algorithm>
#include <cstdio>
#include <cstring>
#include <fstream>
#include <iterator>

namespace {

// Frames that must agree before a place in the recording is taken as a
// place in the source (fewer only at either end).
constexpr size_t kMatch = 32;
constexpr size_t kNone = static_cast<size_t>(-1);

// Two adjacent 4-byte frames form one 8-byte key, so at + 1 must lie inside the vector.
uint64_t KeyAt(const std::vector<SoundContinuity::Frame>& frames, size_t at)
{
    static_assert(sizeof(SoundContinuity::Frame) == 4);
    uint64_t key = 0;
    std::memcpy(&key, frames.data() + at, sizeof(key));
    return key;
}

// 441 frames at 44100 Hz are 10 ms.
double Ms(long long frames, long rate)
{
    return static_cast<double>(frames) * 1000.0 / static_cast<double>(rate);
}

} // namespace

// Recorded span minus source span: source 0 to 1000 recorded at 50 to 1100 gives 1050 - 1000 = 50
// frames.
long long SoundContinuity::Result::Drift() const
{
    return static_cast<long long>(m_nEndRecorded - m_nFirstRecorded)
           - static_cast<long long>(m_nEndSource - m_nFirstSource);
}

std::string SoundContinuity::Result::Describe(long rate) const
{
    if (!m_bSound)
        return "no sound of the source recorded";
    char text[512];
    std::snprintf(text, sizeof(text),
                  "source %.1f to %.1f ms recorded at %.1f to %.1f ms; %d gaps (%.1f ms, longest %.1f ms), "
                  "%d shorter runs of zeros; %d skips (%.1f ms), %d repeats (%.1f ms); foreign %.1f ms before, "
                  "%.1f ms within, %.1f ms after; drift %.1f ms",
                  Ms(static_cast<long long>(m_nFirstSource), rate), Ms(static_cast<long long>(m_nEndSource), rate),
                  Ms(static_cast<long long>(m_nFirstRecorded), rate), Ms(static_cast<long long>(m_nEndRecorded), rate),
                  m_nGaps, Ms(m_nGapFrames, rate), Ms(m_nLongestGap, rate), m_nShortRuns, m_nSkips,
                  Ms(m_nSkippedFrames, rate), m_nRepeats, Ms(m_nRepeatedFrames, rate), Ms(m_nForeignBefore, rate),
                  Ms(m_nForeignFrames, rate), Ms(m_nForeignAfter, rate), Ms(Drift(), rate));
    return text;
}

// Pairs interleaved samples as left and right; an odd last sample is dropped.
std::vector<SoundContinuity::Frame> SoundContinuity::Frames(const std::vector<int16_t>& samples)
{
    std::vector<Frame> frames(samples.size() / 2);
    for (size_t i = 0; i < frames.size(); ++i)
        frames[i] = Frame{samples[2 * i], samples[2 * i + 1]};
    return frames;
}

// Frames are 4 little-endian bytes each, read after the first `skip` bytes. A trailing partial
// frame is dropped, and a missing file or one no longer than `skip` gives no frames.
std::vector<SoundContinuity::Frame> SoundContinuity::ReadRaw(const std::string& path, size_t skip)
{
    std::ifstream in(path, std::ios::binary);
    std::vector<unsigned char> bytes((std::istreambuf_iterator<char>(in)), std::istreambuf_iterator<char>());
    std::vector<Frame> frames;
    if (bytes.size() <= skip)
        return frames;
    frames.resize((bytes.size() - skip) / 4);
    const unsigned char* p = bytes.data() + skip;
    for (Frame& frame : frames) {
        frame.m_nLeft = static_cast<int16_t>(p[0] | (p[1] << 8));
        frame.m_nRight = static_cast<int16_t>(p[2] | (p[3] << 8));
        p += 4;
    }
    return frames;
}

SoundContinuity::SoundContinuity(std::vector<Frame> source, long gapFrames)
    : m_Source(std::move(source))
    , m_nGapFrames(gapFrames)
{
    m_Index.reserve(m_Source.size());
    // Positions where both frames are zero are left out, so a key of two silent frames finds
    // nothing.
    for (size_t j = 0; j + 1 < m_Source.size(); ++j) {
        if (!m_Source[j].IsZero() || !m_Source[j + 1].IsZero())
            m_Index.emplace(KeyAt(m_Source, j), j);
    }
}

// Among indexed positions whose first min(kMatch, frames left in either) frames equal the
// recording's, takes the one nearest the hint. A tie goes to the lower position, and with no hint
// the lowest position wins: hint 100 with matches at 90 and 110 gives 90.
size_t SoundContinuity::Find(const std::vector<Frame>& recording, size_t at, size_t hint) const
{
    if (at + 1 >= recording.size())
        return kNone;
    size_t best = kNone;
    size_t distance = kNone;
    const auto [from, to] = m_Index.equal_range(KeyAt(recording, at));
    for (auto it = from; it != to; ++it) {
        const size_t j = it->second;
        const size_t n = std::min({kMatch, recording.size() - at, m_Source.size() - j});
        if (!std::equal(m_Source.begin() + static_cast<long>(j), m_Source.begin() + static_cast<long>(j + n),
                        recording.begin() + static_cast<long>(at)))
            continue;
        const size_t d = hint == kNone ? j : (j > hint ? j - hint : hint - j);
        if (d < distance || (d == distance && j < best)) {
            best = j;
            distance = d;
        }
    }
    return best;
}

// `start` is the hint for the first lock. Frames not found in the source count as foreign before
// the first lock. After it they wait in pendingForeign, joining the within count at the next match
// or becoming the after count at the end.
SoundContinuity::Result SoundContinuity::Compare(const std::vector<Frame>& recording, size_t start) const
{
    Result result;
    size_t i = 0;
    size_t j = kNone; // the source frame the recording should go on with
    long long pendingForeign = 0;
    while (i < recording.size()) {
        if (j != kNone && j < m_Source.size() && recording[i] == m_Source[j]) {
            result.m_nForeignFrames += pendingForeign;
            pendingForeign = 0;
            ++i;
            ++j;
            result.m_nEndRecorded = i;
            result.m_nEndSource = j;
            continue;
        }
        // Zero runs before the first lock are passed over uncounted, and the silence that ends the
        // recording ends the walk. Other runs count as gaps from m_nGapFrames frames up, and as
        // short runs below that. Zeros that equal the expected source frames are matched by the
        // branch above instead.
        if (recording[i].IsZero()) {
            size_t run = 0;
            while (i + run < recording.size() && recording[i + run].IsZero())
                ++run;
            if (i + run >= recording.size())
                break; // the silence after the end
            if (j != kNone) {
                if (static_cast<long>(run) >= m_nGapFrames) {
                    ++result.m_nGaps;
                    result.m_nGapFrames += static_cast<long long>(run);
                    result.m_nLongestGap = std::max(result.m_nLongestGap, static_cast<long long>(run));
                } else {
                    ++result.m_nShortRuns;
                }
            }
            i += run;
            continue;
        }
        const size_t k = Find(recording, i, j == kNone ? start : j);
        if (k == kNone) {
            if (j == kNone)
                ++result.m_nForeignBefore;
            else
                ++pendingForeign;
            ++i;
            continue;
        }
        // A later position counts as a skip of k - j frames and an earlier one as a repeat of j -
        // k frames; k equal to j changes nothing.
        if (j == kNone) {
            result.m_bSound = true;
            result.m_nFirstRecorded = i;
            result.m_nFirstSource = k;
        } else if (k > j) {
            ++result.m_nSkips;
            result.m_nSkippedFrames += static_cast<long long>(k - j);
        } else if (k < j) {
            ++result.m_nRepeats;
            result.m_nRepeatedFrames += static_cast<long long>(j - k);
        }
        j = k;
    }
    result.m_nForeignAfter = pendingForeign;
    return result;
}
