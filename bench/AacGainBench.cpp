// Times the lossless AAC gain on a 60-minute stereo file: a plain copy of
// the file, the global_gain walk over every sample (with its reads, then
// alone over samples in memory), faad's decode of the same samples (on the
// first five minutes, scaled to the hour) and the whole gain run at -6 dB
// (medians, the gain against its target of 4 plain copies), with the peak
// resident set size after each.
//
// Usage: AacGainBench
// The file is made in the temporary folder from a committed 5 s fixture
// with ffmpeg (stream copy, looped 720 times); without ffmpeg it says so
// and does nothing.

#include "bench/BenchSupport.h"
#include "engine/FileCopy.h"
#include "engine/StringConv.h"
#include "engine/TempFile.h"
#include "engine/adapters/AacDecoder.h"
#include "engine/adapters/mp4/Mp4File.h"
#include "engine/formats/mp4/AacLocator.h"
#include "engine/gain/AACGain.h"
#include "engine/gain/Multiplicator.h"

#include <boost/filesystem.hpp>

#include <algorithm>
#include <chrono>
#include <cstdio>
#include <cstdlib>
#include <string>
#include <sys/resource.h>
#include <vector>

namespace fs = boost::filesystem;

namespace {

double Median(std::vector<double> v)
{
    std::sort(v.begin(), v.end());
    return v.empty() ? 0.0 : v.size() % 2 ? v[v.size() / 2] : (v[v.size() / 2 - 1] + v[v.size() / 2]) / 2;
}

double PeakRssMb()
{
    rusage usage{};
    getrusage(RUSAGE_SELF, &usage);
    return usage.ru_maxrss / 1024.0; // kB on Linux
}

} // namespace

int main()
{
    if (std::system("command -v ffmpeg >/dev/null 2>&1") != 0) {
        std::printf("ffmpeg is not installed: no 60-minute file can be made, nothing measured\n");
        return 0;
    }
    const std::string folder = ToPath(GetTempFolder()).string();
    if (folder.empty()) {
        std::printf("no temporary folder\n");
        return 1;
    }
    const std::string source = std::string(PARVELLO_FIXTURES) + "/mp4/bench-stereo-48k-5s.m4a";
    const std::string hour = folder + "/aac-bench-60min.m4a";
    const std::string copy = folder + "/aac-bench-copy.m4a";
    const double rssStart = PeakRssMb();

    auto t = Clock::now();
    const std::string make = "ffmpeg -v error -y -stream_loop 719 -i '" + source + "' -c copy '" + hour + "'";
    if (std::system(make.c_str()) != 0) {
        std::printf("ffmpeg failed\n");
        return 1;
    }
    std::printf("made the 60-minute file: %.1f s, %.1f MB\n", Seconds(t), fs::file_size(hour) / 1e6);

    std::vector<double> copies;
    for (int i = 0; i < 5; ++i) {
        t = Clock::now();
        if (!CopyFileBytes(Utf8ToWString(hour), Utf8ToWString(copy))) {
            std::printf("copy failed\n");
            return 1;
        }
        copies.push_back(Seconds(t));
        fs::remove(copy);
    }
    const double copySeconds = Median(copies);
    std::printf("plain copy (CopyFileBytes), median of 5: %.3f s\n", copySeconds);

    t = Clock::now();
    Mp4File file;
    if (!file.Open(Utf8ToWString(hour))) {
        std::printf("open failed: %s\n", file.GetError().c_str());
        return 1;
    }
    AacStreamConfig config;
    AacStreamConfig::Parse(file.GetTracks()[0].m_DecoderConfig, &config);
    AacLocator locator(config);
    std::vector<GainNode> nodes;
    std::vector<uint8_t> bytes;
    const size_t samples = file.GetTracks()[0].m_Samples.size();
    nodes.reserve(samples * 2);
    int failures = 0;
    for (size_t i = 0; i < samples; ++i) {
        if (!file.ReadSample(0, i, &bytes))
            return 1;
        const int result = locator.WalkAccessUnit(bytes.data(), bytes.size(), uint32_t(i + 1), &nodes);
        if (result != 0 && result != 4)
            ++failures;
    }
    const double walkSeconds = Seconds(t);
    std::printf("walk: open, read and walk %zu samples: %.3f s, %zu nodes of %zu bytes, %d failed (%.2fx the copy)\n",
                samples, walkSeconds, nodes.size(), sizeof(GainNode), failures, walkSeconds / copySeconds);
    file.Close();
    std::vector<GainNode>().swap(nodes);
    const double rssWalk = PeakRssMb();

    // Each run gains a fresh copy of the hour, so that every run sees the same file.
    std::vector<double> gains;
    std::wstring message;
    const std::string work = folder + "/aac-bench-work.m4a";
    for (int i = 0; i < 3 && message.empty(); ++i) {
        if (!CopyFileBytes(Utf8ToWString(hour), Utf8ToWString(work))) {
            std::printf("copy failed\n");
            return 1;
        }
        t = Clock::now();
        Multiplicator envelope;
        envelope.SetLength(3600 * 1000);
        envelope.AddFragment(0, 3600 * 1000, -6.0, -6.0);
        message = AACGain().ApplyEnvelope(Utf8ToWString(work), &envelope, nullptr);
        gains.push_back(Seconds(t));
    }
    fs::remove(work);
    const double gainSeconds = Median(gains);
    std::printf("AACGain::ApplyEnvelope -6 dB, median of %zu: %.3f s%s; %.2fx the copy (target: at most 4.00)\n",
                gains.size(), gainSeconds, message.empty() ? "" : " FAILED", gainSeconds / copySeconds);
    const double rssEnd = PeakRssMb();
    std::printf("peak RSS: %.1f MB at start, %.1f MB after the walk, %.1f MB after the gain (+%.1f MB)\n", rssStart,
                rssWalk, rssEnd, rssEnd - rssStart);

    // Floors and a reference, after the memory figures, for the walk alone
    // holds the hour in memory: every sample read beforehand into one buffer.
    if (!file.Open(Utf8ToWString(hour))) {
        std::printf("open failed: %s\n", file.GetError().c_str());
        return 1;
    }
    std::vector<uint8_t> all;
    std::vector<size_t> starts;
    starts.reserve(samples + 1);
    for (size_t i = 0; i < samples; ++i) {
        if (!file.ReadSample(0, i, &bytes))
            return 1;
        starts.push_back(all.size());
        all.insert(all.end(), bytes.begin(), bytes.end());
    }
    starts.push_back(all.size());
    std::vector<double> walks;
    for (int run = 0; run < 3; ++run) {
        nodes.clear();
        AacLocator alone(config);
        t = Clock::now();
        for (size_t i = 0; i < samples; ++i)
            alone.WalkAccessUnit(all.data() + starts[i], starts[i + 1] - starts[i], uint32_t(i + 1), &nodes);
        walks.push_back(Seconds(t));
    }
    const double aloneSeconds = Median(walks);
    std::printf("walk alone over the samples in memory, median of 3: %.3f s (%.2fx the copy; the floor of the scan)\n",
                aloneSeconds, aloneSeconds / copySeconds);

    // faad decodes the same syntax and the audio too: a reference, not a floor.
    const size_t decoded = std::min<size_t>(samples, samples / 12 + 1);
    AacDecoder decoder;
    std::vector<double> pcm;
    t = Clock::now();
    bool decodes = decoder.Init(file.GetTracks()[0].m_DecoderConfig) >= 0;
    for (size_t i = 0; i < decoded && decodes; ++i) {
        pcm.clear();
        bytes.assign(all.begin() + long(starts[i]), all.begin() + long(starts[i + 1]));
        decodes = decoder.Decode(bytes, &pcm);
    }
    const double decodeSeconds = Seconds(t) * double(samples) / double(decoded);
    std::printf("faad decode of the same samples (%zu of them, scaled to all): %.3f s%s (%.2fx the copy)\n", decoded,
                decodeSeconds, decodes ? "" : " FAILED", decodeSeconds / copySeconds);
    file.Close();
    fs::remove(hour);
    std::printf("the gain less the walk alone: %.3f s (%.2fx the copy; the file road: open, reads, working copy, "
                "patches, moov-first rewrite, replace)\n",
                gainSeconds - aloneSeconds, (gainSeconds - aloneSeconds) / copySeconds);
    return message.empty() ? 0 : 1;
}
