// WavParser: the lowest and highest sample of the whole file, measured
// once for the normalising gain.

#include "engine/formats/wav/WavParser.h"

#include <algorithm>
#include <vector>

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
