#pragma once

// How a recording of played sound stands to the decode of what was played:
// where in the source it starts and ends, what silence was put in, what of
// the source was skipped or heard twice, and what is neither the source nor
// silence. Both are 16-bit stereo frames at one rate; a sound server that
// plays at volume 1 and the rate of the source passes them on unchanged, so
// the comparison is exact, frame by frame.

#include <cstddef>
#include <cstdint>
#include <string>
#include <unordered_map>
#include <vector>

class SoundContinuity {
public:
    struct Frame {
        int16_t m_nLeft = 0;
        int16_t m_nRight = 0;
        bool operator==(const Frame&) const = default;
        bool IsZero() const { return m_nLeft == 0 && m_nRight == 0; }
    };

    struct Result {
        // Some of the recording is the source.
        bool m_bSound = false;
        // The first frame of the recording that is the source, and that
        // source frame; one past the last of each.
        size_t m_nFirstRecorded = 0;
        size_t m_nFirstSource = 0;
        size_t m_nEndRecorded = 0;
        size_t m_nEndSource = 0;
        // Runs of zeros put in between the source's frames: those of at
        // least `gapFrames` (gaps), their frames, the longest, and the
        // shorter ones.
        int m_nGaps = 0;
        long long m_nGapFrames = 0;
        long long m_nLongestGap = 0;
        int m_nShortRuns = 0;
        // Jumps ahead in the source (skipped frames, never heard) and back
        // (frames heard again), and their frames.
        int m_nSkips = 0;
        long long m_nSkippedFrames = 0;
        int m_nRepeats = 0;
        long long m_nRepeatedFrames = 0;
        // Frames that are neither silence nor the source: before the first
        // frame of the source, between its frames, after its last.
        long long m_nForeignBefore = 0;
        long long m_nForeignFrames = 0;
        long long m_nForeignAfter = 0;

        // How far the sound stands behind the source at its last frame,
        // counted from its first: what was put in less what was skipped.
        long long Drift() const;
        // One line for a failing test or a benchmark.
        std::string Describe(long rate) const;
    };

    // Interleaved stereo samples as frames (an odd last sample is dropped).
    static std::vector<Frame> Frames(const std::vector<int16_t>& samples);
    // Raw little-endian 16-bit stereo, as parec writes it, from `skip` bytes on.
    static std::vector<Frame> ReadRaw(const std::string& path, size_t skip = 0);

    explicit SoundContinuity(std::vector<Frame> source, long gapFrames);

    const std::vector<Frame>& Source() const { return m_Source; }
    // Where the source repeats itself, a place in the recording is taken
    // for the place in the source nearest to where the recording should go
    // on (nearest to `start` for its first sound, else the source's first),
    // so that a skip or a repeat is measured modulo the repetition.
    Result Compare(const std::vector<Frame>& recording, size_t start = static_cast<size_t>(-1)) const;

private:
    // The source frame from which `recording` from `at` is the source for
    // as far as can be told (kMatch frames, or to either end), nearest to
    // `hint` (the first one for none); npos when none.
    size_t Find(const std::vector<Frame>& recording, size_t at, size_t hint) const;

    std::vector<Frame> m_Source;
    long m_nGapFrames;
    // Source positions by the two frames that start there (runs of zeros left out).
    std::unordered_multimap<uint64_t, size_t> m_Index;
};
