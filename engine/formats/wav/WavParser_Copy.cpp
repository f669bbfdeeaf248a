// WavParser: the copy of a time range, converted to another WAV format
// where the target differs.

#include "engine/formats/wav/WavParser.h"

#include "engine/Bytes.h"
#include "engine/IProgress.h"
#include "engine/PcmSample.h"

#include <algorithm>
#include <cmath>
#include <cstring>
#include <vector>

// Scales `count` by the ratio of rates, of channels and of sample bits, in double so that large
// counts cannot overflow, and rounds up. For example, 4000 bytes of 44.1 kHz 16-bit stereo into
// 22.05 kHz 8-bit mono gives 4000 × 0.5 × 0.5 × 0.5 = 500. It also gives -1 when the source's own
// rate, channels or bits are zero.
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

// The result is that of ConvertPcmSample; `sourceFloat` is passed through as given.
bool WavParser::ConvertSample(const uint8_t* source, int sourceWidth, bool sourceFloat, uint8_t* target,
                              int targetWidth)
{
    return ConvertPcmSample(source, sourceWidth, sourceFloat, target, targetWidth);
}

// `out` is cleared before any check, so every false return leaves it empty. ConvertedSize gives
// its capacity, and `step` walks the source frames.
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
    // Fails when not one whole source frame is given, or when not even one target frame fits the
    // capacity.
    if (sourceFrames == 0 || targetFrame > static_cast<size_t>(size))
        return false;

    // Where each target channel comes from: the same channel, a mono source
    // in both channels 0 and 1, else nothing (silence).
    std::vector<int64_t> from(targetChannels, -1);
    // For example, mono to stereo maps {0, 0}, stereo to mono maps {0} and drops channel 1, and
    // mono to four channels maps {0, 0, -1, -1}.
    for (size_t c = 0; c < targetChannels; ++c) {
        if (c < sourceChannels)
            from[c] = static_cast<int64_t>(c);
        else if (sourceChannels == 1 && c == 1)
            from[c] = 0;
    }
    // An 8-bit sample is unsigned, so its silence is 0x80; wider samples are signed, so they are
    // all zero.
    const uint8_t silence = targetWidth == 1 ? 0x80 : 0x00;

    out->assign(static_cast<size_t>(size), 0);
    // The source frames per target frame; `t` adds it up and `s` is its floor. From 48 kHz to 32
    // kHz the step is 1.5, so the frames taken are 0, 1, 3, 4, 6 and so on.
    const double step = static_cast<double>(m_Info.m_nSampleRate) / target.m_nSampleRate;
    double t = 0.0;
    size_t written = 0;
    for (;;) {
        const size_t s = static_cast<size_t>(t);
        // The loop ends on the first of these: the source frames run out, or the capacity is
        // reached.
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
    // The rounded-up estimate may exceed what was written, so the output is cut to whole written
    // frames.
    out->resize(written);
    return written > 0;
}

// The range's bytes are located as whole frames from the data offset, read in blocks of at most
// kMaxBlockBytes, and written either unchanged or through ConvertBlock.
bool WavParser::WriteRange(int startMs, int lengthMs, std::fstream& out, FileInfoStruct* target, IProgress* progress)
{
    // The progress is rounded down to its hundred (237 becomes 200). Each return goes through
    // `finish`, which sets base + 100, so success and failure alike advance the progress by one
    // full step.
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
    // A start exactly at the data's end passes: `count` is then 0, nothing is written and the
    // result is true.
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
    // A target format larger than the source can push the converted size past 4 GiB even when the
    // source fits.
    if (at < 0 || converted < 0 || static_cast<uint64_t>(at) + static_cast<uint64_t>(converted) > 0xFFFFFFFFull)
        return finish(false);

    // A float source never takes the plain byte copy, even into an identical target format.
    const bool same = !m_bFloat && target->m_nChannels == m_Info.m_nChannels
                      && target->m_nSampleRate == m_Info.m_nSampleRate
                      && target->m_nBitsPerSample == m_Info.m_nBitsPerSample;
    const size_t blockBytes = BlockFrames(kCopyBlockFrames, static_cast<int>(frame)) * frame;
    // The buffer is no larger than `count` and at least one byte, so a zero count still allocates.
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
            // Each block is converted on its own, and its rate stepping starts again at its first
            // frame.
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
