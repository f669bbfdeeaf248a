/*
 * Helpers for MP3 decode tests that build waveform peaks in two ways and compare them. The engine
 * path scans a file with CMP3Info, decodes every frame but the last through
 * Mp3Controller::DecodeFrames at quarter rate, and buckets the bytes per frame. The reference path
 * decodes with DecodeMp3, keeps the first channel, thins it, converts it to unsigned 8-bit and
 * takes each frame's min and max. SamePeaks compares the two lists, and ScopedDecoderFactory swaps
 * the global decoder factory for one scope.
 */
#include "tests/engine/formats/mp3/DecodeTestSupport.h"

#include "engine/adapters/DecoderOps.h"
#include "engine/formats/mp3/BucketMinMax.h"
#include "engine/formats/mp3/CMP3Info.h"
#include "engine/formats/mp3/Mp3Controller.h"
#include "engine/StringConv.h"
#include "tests/support/Mp3Decoding.h"
#include "tests/support/TestSupport.h"

#include <algorithm>

#include <fstream>

bool WriteFirstFrames(const std::string& fixture, int frames, const std::string& path)
{
    CMP3Info info;
    const std::wstring source = WFixturePath(fixture);
    // Fails if the scan fails or if frame index `frames` does not exist, because that frame's
    // start offset marks the cut.
    if (!info.Scan(source, 0, true, nullptr) || frames >= info.GetFrameCount())
        return false;
    std::vector<unsigned char> bytes = ReadFileBytes(FixturePath(fixture));
    // Cutting at the start of frame `frames` keeps the bytes before frame 0 and frames 0 to
    // frames-1; for example, frames=3 keeps three whole frames.
    bytes.resize(static_cast<size_t>(info.GetFrameOffset(frames)));
    return WriteFileBytes(path, bytes);
}

std::vector<uint8_t> DecodeSequential(Mp3Controller& controller, bool quarterRate)
{
    CMP3Info* info = controller.GetScanner();
    std::vector<int> frames;
    // The last frame is skipped, as in FullDecodeFrames, so both paths cover the same frames.
    for (int i = 0; i + 1 < info->GetFrameCount(); ++i)
        frames.push_back(i);
    // Holds kDecodeAreaPerFrame bytes per frame plus one, and is shrunk afterwards to the length
    // DecodeFrames returns.
    std::vector<uint8_t> out(frames.size() * Mp3Controller::kDecodeAreaPerFrame + 1);
    std::ifstream in(ToPath(controller.GetFileInfo()->m_sPath).string(), std::ios::binary);
    DecoderOps* decoder = CreateLibraryDecoderOps();
    decoder->SetQuarterRate(quarterRate ? 1 : 0);
    const int len = Mp3Controller::DecodeFrames(out.data(), static_cast<int>(out.size()), frames, true, info, in,
                                                decoder);
    FreeDecoderOps(decoder);
    out.resize(static_cast<size_t>(len));
    return out;
}

std::vector<GraphSample> SequentialPeaks(Mp3Controller& controller)
{
    const std::vector<uint8_t> bytes = DecodeSequential(controller, true);
    // The bucket count matches the number of frames DecodeSequential decoded.
    const int frames = controller.GetScanner()->GetFrameCount() - 1;
    std::vector<GraphSample> peaks;
    if (frames > 0 && !bytes.empty())
        BucketMinMax(bytes.data(), static_cast<int>(bytes.size()), &peaks, frames);
    return peaks;
}

namespace {

// Per frame of the file but the last, the engine decoder's bytes.
std::vector<std::vector<uint8_t>> FullDecodeFrames(const std::string& path, bool quarterRate)
{
    const DecodedMp3 decoded = DecodeMp3(path);
    std::vector<std::vector<uint8_t>> frames;
    if (!decoded.m_bOpened || decoded.m_nChannels < 1)
        return frames;
    const size_t channels = static_cast<size_t>(decoded.m_nChannels);
    for (size_t f = 0; f + 1 < decoded.m_Frames.size(); ++f) {
        const std::vector<int16_t>& samples = decoded.m_Frames[f];
        std::vector<uint8_t> bytes;
        // Only the first channel's sample in each interleaved group is read.
        for (size_t i = 0; i * channels < samples.size(); ++i) {
            // Quarter rate keeps the even positions among the first 16 of every 32 samples (0, 2,
            // ..., 14), which is 8 of every 32.
            if (quarterRate && (i % 32 >= 16 || i % 2 != 0))
                continue;
            const int s = samples[i * channels];
            // Floor, not truncation, for negative samples.
            bytes.push_back(static_cast<uint8_t>(128 + (s >= 0 ? s / 256 : -((255 - s) / 256))));
        }
        frames.push_back(std::move(bytes));
    }
    return frames;
}

} // namespace

std::vector<uint8_t> FullDecodeBytes(const std::string& path, bool quarterRate)
{
    std::vector<uint8_t> all;
    for (const std::vector<uint8_t>& frame : FullDecodeFrames(path, quarterRate))
        all.insert(all.end(), frame.begin(), frame.end());
    return all;
}

std::vector<GraphSample> FullDecodePeaks(const std::string& path)
{
    std::vector<GraphSample> peaks;
    for (const std::vector<uint8_t>& frame : FullDecodeFrames(path, true)) {
        // An empty frame becomes the 0x80/0x80 midpoint, which is the entry IsSilentFiller
        // matches.
        if (frame.empty()) {
            peaks.push_back(MakePeak(0x80, 0x80));
            continue;
        }
        const auto [low, high] = std::minmax_element(frame.begin(), frame.end());
        peaks.push_back(MakePeak(*low, *high));
    }
    return peaks;
}

GraphSample MakePeak(int min, int max)
{
    GraphSample s;
    s.m_nMin = static_cast<uint8_t>(min);
    s.m_nMax = static_cast<uint8_t>(max);
    return s;
}

static bool Same(const GraphSample& a, const GraphSample& b)
{
    // The reserved fields are compared as well, so two entries with equal min and max can still
    // differ.
    return a.m_nMin == b.m_nMin && a.m_nMax == b.m_nMax && a.m_nReserved16[0] == b.m_nReserved16[0]
           && a.m_nReserved16[1] == b.m_nReserved16[1] && a.m_nReserved8 == b.m_nReserved8;
}

::testing::AssertionResult SamePeaks(const std::vector<GraphSample>& expected, const std::vector<GraphSample>& actual)
{
    if (expected.size() != actual.size())
        return ::testing::AssertionFailure() << "sizes differ: " << expected.size() << " vs " << actual.size();
    // Stops at the first mismatch and reports only that entry's min and max.
    for (size_t i = 0; i < expected.size(); ++i) {
        if (!Same(expected[i], actual[i]))
            return ::testing::AssertionFailure()
                   << "entry " << i << ": " << int(expected[i].m_nMin) << "/" << int(expected[i].m_nMax) << " vs "
                   << int(actual[i].m_nMin) << "/" << int(actual[i].m_nMax);
    }
    return ::testing::AssertionSuccess();
}

bool IsSilentFiller(const GraphSample& s)
{
    return Same(s, MakePeak(0x80, 0x80));
}

void ScopedDecoderFactory::Install(std::function<DecoderOps*()> factory)
{
    // Keeps the factory that was in place before Install so the destructor can restore it.
    m_Previous = SetDecoderFactory(std::move(factory));
}

ScopedDecoderFactory::~ScopedDecoderFactory()
{
    SetDecoderFactory(m_Previous);
}
