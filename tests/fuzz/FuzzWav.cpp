/*
 * Puts one input through the WAV parser and the WAV gains. The parser opens the bytes with
 * pre-decoding, draws waveforms at a coarse and a fine zoom and reads the level range. It then
 * copies two ranges into each of five target formats whose converted size stays within 256 KiB.
 * Next, each of four gains runs on a fresh copy of the bytes, and any gain that returns a message
 * must leave its copy unchanged. Last, the normalising gain is computed for the source file.
 */
#include "tests/fuzz/FuzzTargets.h"

#include "engine/GraphSample.h"
#include "engine/StringConv.h"
#include "engine/formats/wav/WavParser.h"
#include "engine/gain/Multiplicator.h"
#include "engine/gain/WAVGain.h"
#include "tests/fuzz/FuzzScratch.h"

#include <algorithm>
#include <cstdlib>
#include <fstream>
#include <iterator>
#include <string>
#include <vector>

namespace {

// A converted copy larger than this is not made: the fuzz run stays fast.
constexpr int64_t kMaxCopyBytes = 256 << 10;

// Reads a whole file; a file that cannot be opened yields an empty vector.
std::vector<char> FileBytes(const std::string& path)
{
    std::ifstream in(path, std::ios::binary);
    return std::vector<char>(std::istreambuf_iterator<char>(in), std::istreambuf_iterator<char>());
}

// A gain that refuses leaves its file byte-identical.
void CheckRefusal(const std::wstring& message, const std::string& path, const std::vector<char>& before)
{
    // An empty message means the gain was applied, so only a refusal is compared.
    if (!message.empty() && FileBytes(path) != before)
        std::abort();
}

} // namespace

int FuzzWav(const uint8_t* data, size_t size)
{
    const std::wstring path = FuzzScratch::Write("source.wav", data, size);
    if (path.empty())
        return 0;
    {
        WavParser source;
        if (source.Open(path, true, nullptr)) {
            const FileInfoStruct info = *source.GetFileInfo();
            const int duration = static_cast<int>(info.m_nDuration);
            std::vector<GraphSample> points;
            // The coarse zoom spreads the whole file over 50 points of at least 10 ms each; for
            // example, 3000 ms gives 60 ms a point.
            source.GetWaveform(0, duration, &points, 50, std::max(duration / 50.0, 10.0));
            // The fine zoom takes at most 5 ms from a third of the way in, at 0.125 ms a point;
            // min keeps the end inside the file.
            source.GetWaveform(duration / 3, std::min(duration, duration / 3 + 5), &points, 40, 0.125);
            int lo = 0;
            int hi = 0;
            source.GetMinMax(&lo, &hi);
            // The same format, then conversions in every direction.
            struct Target {
                int rate;
                uint16_t channels;
                uint16_t bits;
            };
            const Target targets[] = {
                {info.m_nSampleRate, info.m_nChannels, info.m_nBitsPerSample},
                {8000, 1, 8},
                {44100, 2, 16},
                {96000, 6, 24},
                {std::max(info.m_nSampleRate / 3, 1), 3, 32},
            };
            for (const Target& t : targets) {
                FileInfoStruct target = info;
                target.m_nSampleRate = t.rate;
                target.m_nChannels = t.channels;
                target.m_nBitsPerSample = t.bits;
                // The size of the whole audio after conversion decides whether the copy is made; a
                // negative size is skipped like an oversized one.
                const int64_t whole = source.ConvertedSize(static_cast<int64_t>(WavParser::AudioBytes(info)), target);
                if (whole < 0 || whole > kMaxCopyBytes)
                    continue;
                std::fstream out(FuzzScratch::Path("range.wav"),
                                 std::ios::in | std::ios::out | std::ios::binary | std::ios::trunc);
                source.WriteRange(duration / 4, duration / 2, out, &target, nullptr);
                source.WriteRange(0, duration, out, &target, nullptr);
            }
            source.Close();
        }
    }
    // The gains on copies of the bytes: each one refused leaves its copy as it was.
    const std::string gainPath = FuzzScratch::Path("gain.wav");
    const std::wstring wideGain = Utf8ToWString(gainPath);
    const std::vector<char> original(data, data + size);
    WAVGain gain;
    for (int pass = 0; pass < 4; ++pass) {
        // Each pass rewrites gain.wav from the input, so a gain that succeeded does not change
        // what the next pass sees.
        if (FuzzScratch::Write("gain.wav", data, size).empty())
            return 0;
        std::wstring message;
        if (pass == 0) {
            message = gain.ApplyGain(wideGain, -6, false, nullptr);
        } else if (pass == 1) {
            message = gain.FadeIn(wideGain, nullptr);
        } else if (pass == 2) {
            message = gain.FadeOut(wideGain, nullptr);
        } else {
            Multiplicator envelope;
            envelope.SetLength(1000);
            envelope.AddFragment(0, 300, -40.0, 0.0);
            envelope.AddFragment(500, 500, 0.0, -12.0);
            message = gain.ApplyEnvelope(wideGain, &envelope, nullptr);
        }
        CheckRefusal(message, gainPath, original);
    }
    int dB = 0;
    WAVGain::GetNormalizeGain(path, &dB);
    return 0;
}
