/*
 * Rewrites the samples of a WAV file through a copy. Each operation builds a sample loop that
 * scales every frame by a per-frame factor, and ProcessCopy or FadePart runs it. WriteCopy reads
 * through the parser's descriptor into a temporary file and copies the header and any trailing
 * bytes unchanged. PutCopy then exchanges the copy with the file only while the path still names
 * the file read, and lets the registry's controllers follow the new file. Each step reports
 * failure as a message, and an empty message means success.
 */
#include "engine/gain/WAVGain.h"

#include "engine/ControllerRegistry.h"
#include "engine/DescriptorStream.h"
#include "engine/FileCopy.h"
#include "engine/gain/GainMessages.h"
#include "engine/RegistryLease.h"
#include "engine/SplitApp.h"
#include "engine/StringConv.h"
#include "engine/TempFile.h"
#include "engine/formats/wav/WavParser.h"
#include "engine/gain/Multiplicator.h"
#include "engine/gain/PeakWindow.h"

#include <algorithm>
#include <climits>
#include <cmath>
#include <cstring>
#include <fstream>
#include <new>
#include <vector>

using namespace GainMessages;

namespace {

const wchar_t* const kNoTempFile = L"Unable to create temp file.";
const wchar_t* const kNotSupported = L"Not supported format.";

// The number of frames scaled per read and write, which ScaleFrames further limits by
// WavParser::kMaxBlockBytes.
constexpr size_t kGainBlockFrames = 1000;
constexpr size_t kCopyBlock = 1 << 20;

// Reads a little-endian sample of 1 to 4 bytes. With width 2, the bytes FF FF give 0xFFFF, which
// is shifted up 16 bits and arithmetically back down to -1.
int32_t ReadSigned(const uint8_t* b, int width)
{
    uint32_t v = 0;
    for (int i = 0; i < width; ++i)
        v |= uint32_t(b[i]) << (8 * i);
    // Sign-extend from the sample's top bit.
    const int shift = 32 - 8 * width;
    return static_cast<int32_t>(v << shift) >> shift;
}

// Stores the low `width` bytes of the value in little-endian order, so a width of 3 with -1 writes
// FF FF FF.
void WriteSigned(uint8_t* b, int width, int32_t value)
{
    const uint32_t v = static_cast<uint32_t>(value);
    for (int i = 0; i < width; ++i)
        b[i] = static_cast<uint8_t>(v >> (8 * i));
}

// Copies `count` bytes from the source's position to the temporary file's.
std::wstring CopyBytes(std::istream& source, std::ostream& temp, uint64_t count)
{
    // A count of 0 gives an empty buffer and copies nothing. A short read of the source yields
    // kNoGain, and a failed write yields kWriteError.
    std::vector<char> block(static_cast<size_t>(std::min<uint64_t>(count, kCopyBlock)));
    while (count > 0) {
        const std::streamsize n = static_cast<std::streamsize>(std::min<uint64_t>(count, block.size()));
        source.read(block.data(), n);
        if (source.gcount() != n)
            return kNoGain;
        temp.write(block.data(), n);
        if (!temp)
            return kWriteError;
        count -= static_cast<uint64_t>(n);
    }
    return {};
}

} // namespace

WAVGain::~WAVGain() = default;

std::wstring WAVGain::ProcessFile(const std::wstring& path, int startDb, int endDb, IProgress* progress)
{
    return ProcessCopy(
        path,
        [startDb, endDb](std::istream& source, const FileInfoStruct& facts, bool isFloat, std::ostream& temp) {
            return ProcessSamples(source, facts, isFloat, temp, startDb, endDb);
        },
        progress);
}

std::wstring WAVGain::ApplyEnvelope(const std::wstring& path, Multiplicator* envelope, IProgress* progress)
{
    // A null envelope is refused before any file is opened.
    if (!envelope)
        return kInvalidParameters;
    return ProcessCopy(
        path,
        [envelope](std::istream& source, const FileInfoStruct& facts, bool isFloat, std::ostream& temp) {
            const int64_t rate = facts.m_nSampleRate;
            if (rate <= 0)
                return std::wstring(kNotSupported);
            // One gain a millisecond: the envelope's time line.
            int64_t lastMs = -1;
            double factor = 1.0;
            return ScaleFrames(source, facts, isFloat, temp, [&](int64_t index) {
                // At 44100 Hz, frame 44100 is 1000 ms. The 44 or 45 frames of each millisecond
                // share one envelope lookup, and positions beyond INT_MAX ms stay at INT_MAX.
                const int64_t ms = std::min<int64_t>(index * 1000 / rate, INT_MAX);
                if (ms != lastMs) {
                    double dB = 0.0;
                    envelope->GetGain(static_cast<int>(ms), &dB);
                    factor = std::pow(10.0, dB / 20.0);
                    lastMs = ms;
                }
                return factor;
            });
        },
        progress);
}

std::wstring WAVGain::ApplyFades(const std::wstring& path, int, int fadeInMs, int fadeOutMs, IProgress* progress)
{
    // When neither fade is at least 1 ms, the file is left alone and the result is success.
    if (fadeInMs < 1 && fadeOutMs < 1)
        return {};
    return ProcessCopy(path, FadeLoop(fadeInMs, fadeOutMs), progress);
}

std::wstring WAVGain::FadePart(IFormatController& part, int, int fadeInMs, int fadeOutMs, IProgress*)
{
    if (fadeInMs < 1 && fadeOutMs < 1)
        return {};
    WavParser* parser = dynamic_cast<WavParser*>(&part);
    // Only a WAV part can be faded here; any other controller gets kNoGain.
    if (!parser)
        return kNoGain;
    std::wstring tempPath;
    // The identity is taken before the copy, so PutCopy replaces only the file this parser read.
    const SourceIdentity read = parser->GetSourceIdentity();
    const std::wstring message = WriteCopy(*parser, FadeLoop(fadeInMs, fadeOutMs), &tempPath);
    return PutCopy(message, tempPath, parser->GetFileInfo()->m_sPath, read);
}

WAVGain::SampleLoop WAVGain::FadeLoop(int fadeInMs, int fadeOutMs)
{
    return [fadeInMs, fadeOutMs](std::istream& source, const FileInfoStruct& facts, bool isFloat, std::ostream& temp) {
        const int rate = facts.m_nSampleRate;
        const int frame = WavParser::FrameSize(facts);
        if (rate <= 0 || frame <= 0)
            return std::wstring(kNotSupported);
        const int64_t frames = static_cast<int64_t>(WavParser::AudioBytes(facts) / static_cast<uint64_t>(frame));
        // Fade lengths become frame counts, clamped to the frames present, so a fade longer than
        // the file covers all of it.
        const int64_t in = std::min(WavParser::FrameAtMs(fadeInMs, rate), frames);
        const int64_t out = std::min(WavParser::FrameAtMs(fadeOutMs, rate), frames);
        return ScaleFrames(source, facts, isFloat, temp,
                           [frames, in, out](int64_t index) { return FadeFactor(index, frames, in, out); });
    };
}

double WAVGain::FadeFactor(int64_t index, int64_t frames, int64_t fadeInFrames, int64_t fadeOutFrames)
{
    // Linear in amplitude between -40 dB and 0 dB; where both fades cover a
    // frame, their gains add up in dB as an envelope's do.
    constexpr double kFloor = 0.01;
    double factor = 1.0;
    // The fade-in rises from 0.01 at frame 0 toward 1. With 100 frames, frame 50 gets 0.01 + 50 ×
    // 0.99 / 100 = 0.505, and frame 100 already lies outside the fade.
    if (index >= 0 && index < fadeInFrames)
        factor *= kFloor + static_cast<double>(index) * (1.0 - kFloor) / static_cast<double>(fadeInFrames);
    const int64_t first = frames - fadeOutFrames;
    // The fade-out falls from 1 at its first frame to exactly 0.01 at its last, and a one-frame
    // fade-out is just the floor. Where the fades overlap, their factors multiply.
    if (fadeOutFrames > 0 && index >= first && index < frames) {
        if (fadeOutFrames == 1)
            factor *= kFloor;
        else
            factor *= 1.0
                      + static_cast<double>(index - first) * (kFloor - 1.0) / static_cast<double>(fadeOutFrames - 1);
    }
    return factor;
}

std::wstring WAVGain::ProcessCopy(const std::wstring& path, const SampleLoop& loop, IProgress* progress)
{
    // A FIFO would hold the open until something wrote to it.
    if (!IsRegularFile(path))
        return kInvalidParameters;
    std::wstring tempPath;
    std::wstring message;
    SourceIdentity read;
    {
        // The controller of a document open on the path, else one opened
        // here for the header alone, without a peak pass.
        RegistryLease lease(path, progress, false);
        // A controller that is not a WavParser, or no controller at all, ends in kNoGain and no
        // temp file is made.
        WavParser* parser = dynamic_cast<WavParser*>(lease.Get());
        if (parser)
            read = parser->GetSourceIdentity();
        message = parser ? WriteCopy(*parser, loop, &tempPath) : std::wstring(kNoGain);
    }
    return PutCopy(message, tempPath, path, read);
}

std::wstring WAVGain::WriteCopy(WavParser& parser, const SampleLoop& loop, std::wstring* tempPath)
{
    // The copy is read through the parser's descriptor: the file whose
    // header it read, which its path must still name.
    if (parser.GetSourceState() != SourceIdentity::State::Unchanged)
        return kNoSource;
    *tempPath = MakeTempPath(L"KDG%%%%%%%%.tmp");
    if (tempPath->empty())
        return kNoTempFile;
    DescriptorStream source(parser.GetSourceDescriptor());
    // The copy is opened for reading as well and truncated; ScaleFrames seeks it back to 0 before
    // writing.
    std::fstream temp(ToPath(*tempPath).c_str(), std::ios::binary | std::ios::in | std::ios::out | std::ios::trunc);
    if (!temp.is_open())
        return kNoDestination;
    std::wstring message;
    // An allocation failure inside the loop becomes kNoGain instead of escaping.
    try {
        message = loop(source, *parser.GetFileInfo(), parser.IsFloat(), temp);
    } catch (const std::bad_alloc&) {
        message = kNoGain;
    }
    // The copy is good only when every byte reached the file.
    temp.close();
    // close() flushes the stream, so a fail bit at this point turns an otherwise successful loop
    // into kWriteError.
    if (message.empty() && temp.fail())
        message = kWriteError;
    return message;
}

std::wstring WAVGain::PutCopy(const std::wstring& message, const std::wstring& tempPath, const std::wstring& path,
                              const SourceIdentity& read)
{
    // On any failure the partial copy is deleted and the file stays untouched.
    if (!message.empty()) {
        if (!tempPath.empty())
            RemoveFileQuietly(tempPath);
        return message;
    }
    // Never half written, and only in place of the file read: a file put
    // at the path meanwhile stays. The controllers reading the file read
    // the new one (the same length, every sample frame where it was).
    ControllerRegistry* registry = GetSplitApp()->GetRegistry();
    const ReplaceOutcome outcome = ReplaceReadFileWith(
        tempPath, path, read, [registry, &read](int fd) { registry->FollowReplacement(read, fd); });
    // The temp path is removed whatever the outcome of the exchange.
    RemoveFileQuietly(tempPath);
    // Success gives an empty message, a different file at the path gives kNoSource, and any other
    // failure gives kNoReplace.
    switch (outcome) {
    case ReplaceOutcome::kReplaced: return {};
    case ReplaceOutcome::kNotTheFileRead: return kNoSource;
    case ReplaceOutcome::kFailed: break;
    }
    return kNoReplace;
}

std::wstring WAVGain::ProcessSamples(std::istream& source, const FileInfoStruct& facts, bool isFloat,
                                     std::ostream& temp, int startDb, int endDb)
{
    const double a0 = std::pow(10.0, startDb / 20.0);
    const double a1 = std::pow(10.0, endDb / 20.0);
    const int frame = WavParser::FrameSize(facts);
    // frames counts the whole frames, as a double, for the ramp. It is 0 when the frame size is
    // invalid, a case ScaleFrames rejects before it ever calls the factor.
    const double frames = frame > 0 ? static_cast<double>(WavParser::AudioBytes(facts) / frame) : 0.0;
    if (startDb == endDb)
        return ScaleFrames(source, facts, isFloat, temp, [a0](int64_t) { return a0; });
    // From 0 dB to -20 dB, a0 is 1 and a1 is 0.1, so the frame at index/frames = 0.5 gets 0.55,
    // and the last frame falls just short of a1.
    return ScaleFrames(source, facts, isFloat, temp, [a0, a1, frames](int64_t index) {
        return static_cast<double>(index) / frames * (a1 - a0) + a0;
    });
}

std::wstring WAVGain::ScaleFrames(std::istream& source, const FileInfoStruct& facts, bool isFloat, std::ostream& temp,
                                  const FrameFactor& factor)
{
    if (!source || !temp)
        return kInvalidParameters;
    const int frame = WavParser::FrameSize(facts);
    if (frame <= 0)
        return kNotSupported;
    const uint64_t frames = WavParser::AudioBytes(facts) / static_cast<uint64_t>(frame);
    const int bits = facts.m_nBitsPerSample;
    // Depths outside 8 to 39 bits are refused only when there are frames to scale. The width
    // counts whole bytes, from 1 to 4.
    if (frames > 0 && (bits < 8 || bits > 39))
        return kNotSupported;
    const int width = bits / 8;
    const int samples = width > 0 ? frame / width : 0;

    // Both streams are rewound because the shared descriptor may sit anywhere, and the copy is
    // written from offset 0, header included.
    source.clear();
    source.seekg(0);
    temp.clear();
    temp.seekp(0);
    if (!source)
        return kNoGain;
    if (!temp)
        return kWriteError;
    // The bytes before the data offset, which are the header chunks, go across unchanged.
    std::wstring message = CopyBytes(source, temp, facts.m_nDataOffset);
    if (!message.empty())
        return message;

    // A block holds at most 1000 frames or kMaxBlockBytes, but never less than one frame, even
    // when one frame exceeds that limit.
    const size_t blockFrames = std::max<size_t>(
        1, std::min(kGainBlockFrames, WavParser::kMaxBlockBytes / static_cast<size_t>(frame)));
    // The buffer is only as large as the first block needs, and holds at least one frame even when
    // the file has none.
    std::vector<uint8_t> block(static_cast<size_t>(std::min<uint64_t>(blockFrames, std::max<uint64_t>(frames, 1)))
                               * static_cast<size_t>(frame));
    for (uint64_t f = 0; f < frames;) {
        const size_t n = static_cast<size_t>(std::min<uint64_t>(blockFrames, frames - f));
        const std::streamsize bytes = static_cast<std::streamsize>(n * static_cast<size_t>(frame));
        source.read(reinterpret_cast<char*>(block.data()), bytes);
        if (source.gcount() != bytes)
            return kNoGain;
        for (size_t j = 0; j < n; ++j) {
            // The factor is asked for once per frame and applied to every channel's sample in it.
            const double g = factor(static_cast<int64_t>(f + j));
            uint8_t* p = block.data() + j * static_cast<size_t>(frame);
            for (int s = 0; s < samples; ++s)
                ScaleSample(p + s * width, width, isFloat, g);
        }
        temp.write(reinterpret_cast<const char*>(block.data()), bytes);
        if (!temp)
            return kWriteError;
        f += n;
    }

    // Whatever follows the whole frames (a partial frame, a pad byte, LIST or
    // id3 chunks) is copied as it is.
    const uint64_t audioEnd = facts.m_nDataOffset + frames * static_cast<uint64_t>(frame);
    const int64_t size = static_cast<int64_t>(facts.m_nSize);
    // When the reported size is 0 or no larger than the audio end, nothing after the frames is
    // copied.
    if (size > 0 && static_cast<uint64_t>(size) > audioEnd)
        message = CopyBytes(source, temp, static_cast<uint64_t>(size) - audioEnd);
    if (message.empty()) {
        temp.flush();
        if (!temp)
            message = kWriteError;
    }
    return message;
}

void WAVGain::ScaleSample(uint8_t* sample, int width, bool isFloat, double g)
{
    if (!sample)
        return;
    switch (width) {
    case 1: {
        // Unsigned around 128: silence stays silence.
        const double v = std::trunc((sample[0] - 128.0) * g + 128.0);
        // The value is truncated toward zero and clamped to the byte range, so 200 at g = 2 gives
        // 272 and is stored as 255.
        sample[0] = static_cast<uint8_t>(std::clamp(v, 0.0, 255.0));
        break;
    }
    case 2: {
        const double v = std::trunc(ReadSigned(sample, 2) * g);
        // 16-bit output is limited to ±32767, so -32768 is never written.
        WriteSigned(sample, 2, static_cast<int32_t>(std::clamp(v, -32767.0, 32767.0)));
        break;
    }
    case 3: {
        // The 24-bit value is moved into the top of 32 bits so that clipping can be tested against
        // the int32 limits, then shifted back down arithmetically.
        const double x = static_cast<double>(ReadSigned(sample, 3) * 256) * g;
        int32_t v = 0;
        if (x > 2147483647.0)
            v = 0x7FFFFF;
        else if (x < -2147483647.0)
            v = static_cast<int32_t>(0xFF800000u); // 0x800000 as a 24-bit value
        else
            v = static_cast<int32_t>(std::trunc(x)) >> 8;
        WriteSigned(sample, 3, v);
        break;
    }
    case 4:
        if (isFloat) {
            uint32_t bits = uint32_t(sample[0]) | (uint32_t(sample[1]) << 8) | (uint32_t(sample[2]) << 16)
                            | (uint32_t(sample[3]) << 24);
            float f = 0.0f;
            std::memcpy(&f, &bits, 4);
            // Float samples are scaled in double and clamped to -1..1, then stored back bit for
            // bit.
            f = static_cast<float>(std::clamp(static_cast<double>(f) * g, -1.0, 1.0));
            std::memcpy(&bits, &f, 4);
            WriteSigned(sample, 4, static_cast<int32_t>(bits));
        } else {
            const double v = std::trunc(ReadSigned(sample, 4) * g);
            WriteSigned(sample, 4, static_cast<int32_t>(std::clamp(v, -2147483647.0, 2147483647.0)));
        }
        break;
    default: break;
    }
}

bool WAVGain::GetNormalizeGain(const std::wstring& path, int* dB)
{
    if (!dB)
        return false;
    RegistryLease lease(path, nullptr, false);
    WavParser* parser = dynamic_cast<WavParser*>(lease.Get());
    if (!parser)
        return false;
    int lo = -1;
    int hi = -1;
    try {
        parser->GetMinMax(&lo, &hi);
    } catch (const std::bad_alloc&) {
        return false;
    }
    if (lo < 0 || lo > 255 || hi > 255)
        return false;
    // Rounded down: a whole dB more than the headroom would clip the peak.
    *dB = static_cast<int>(std::floor(PeakHeadroomDb(lo, hi) + 1e-9));
    return true;
}
