// Saving an hour-long 128 kbit/s MP3 as 10 parts through the engine, tags
// on and no fades, against a plain read/write copy of the same bytes: parts
// by the way the engine chose for the temporary folder's file system (the
// target is a ratio of at most 1.3) and, with the kernel refusing, through
// the buffer. Medians of 15 rounds with their spread; each round's ratio
// pairs the parts with the copy just before them, so a load that changes
// between rounds moves both. The engine times its two ways in the first
// round. Also times ten one-second parts, the cost of a part besides its
// bytes, counts the steps the kernel copied in the parts and the parts'
// first frames written self-contained, and prints the load average.

#include "bench/BenchSupport.h"
#include "engine/AudioFile.h"
#include "engine/SplitApp.h"
#include "engine/SplitFragment.h"
#include "engine/StringConv.h"
#include "engine/KernelCopy.h"
#include "engine/adapters/Id3File.h"
#include "engine/formats/mp3/CMP3Info.h"
#include "engine/formats/mp3/Mp3OutputPlan.h"

#include <cerrno>
#include <fcntl.h>
#include <unistd.h>

#include <boost/filesystem.hpp>

#include <algorithm>
#include <chrono>
#include <cstdio>
#include <fstream>
#include <numeric>
#include <string>
#include <vector>

namespace fs = boost::filesystem;

namespace {

// The audio frames of the 128 kbit/s stereo fixture, repeated: real frames
// whose main data reaches back into the frames before them.
bool WriteHour(const std::string& path, int frames)
{
    const std::string fixture = std::string(PARVELLO_FIXTURES) + "/cbr-128-stereo.mp3";
    CMP3Info info;
    if (!info.Scan(Utf8ToWString(fixture), 0, true, nullptr) || info.GetFrameCount() < 2)
        return false;
    std::ifstream in(fixture, std::ios::binary);
    // Every frame but the last, whose length the table does not give.
    const int count = info.GetFrameCount() - 1;
    const int from = info.GetFrameOffset(0);
    std::vector<char> audio(static_cast<size_t>(info.GetFrameOffset(count) - from));
    in.seekg(from);
    in.read(audio.data(), static_cast<std::streamsize>(audio.size()));
    if (in.gcount() != static_cast<std::streamsize>(audio.size()))
        return false;
    std::ofstream out(path, std::ios::binary | std::ios::trunc);
    for (int written = 0; written < frames; written += count) {
        const int take = std::min(count, frames - written);
        out.write(audio.data(), info.GetFrameOffset(take) - from);
    }
    out.close();
    return static_cast<bool>(out);
}

// The whole file by the kernel, as cp copies it.
bool KernelCopy(const std::string& from, const std::string& to)
{
    const int in = ::open(from.c_str(), O_RDONLY | O_CLOEXEC);
    const int out = ::open(to.c_str(), O_WRONLY | O_CREAT | O_TRUNC | O_CLOEXEC, 0644);
    const bool ok = in >= 0 && out >= 0 && CopyFileRange(in, 0, out, 0, static_cast<int64_t>(fs::file_size(from)));
    if (in >= 0)
        ::close(in);
    if (out >= 0 && ::close(out) != 0)
        return false;
    return ok;
}

double Median(std::vector<double> v)
{
    std::sort(v.begin(), v.end());
    return v.empty() ? 0.0 : v.size() % 2 ? v[v.size() / 2] : (v[v.size() / 2 - 1] + v[v.size() / 2]) / 2;
}

// "median (lowest-highest)" of the figures.
std::string Spread(const std::vector<double>& v, const char* format)
{
    if (v.empty())
        return "-";
    const auto [low, high] = std::minmax_element(v.begin(), v.end());
    char text[96];
    const std::string three = std::string(format) + " (" + format + "-" + format + ")";
    std::snprintf(text, sizeof text, three.c_str(), Median(v), *low, *high);
    return text;
}

std::vector<double> Ratios(const std::vector<double>& a, const std::vector<double>& b)
{
    std::vector<double> ratios;
    for (size_t i = 0; i < a.size() && i < b.size(); ++i)
        ratios.push_back(b[i] > 0 ? a[i] / b[i] : 0.0);
    return ratios;
}

// The 1, 5 and 15-minute load averages.
std::string LoadAverage()
{
    std::ifstream in("/proc/loadavg");
    std::string one, five, fifteen;
    in >> one >> five >> fifteen;
    return in ? one + " " + five + " " + fifteen : "unknown";
}

ssize_t Refuse(int, off_t*, int, off_t*, size_t, unsigned)
{
    errno = EXDEV;
    return -1;
}

// The kernel's call, counted: how many steps the kernel copied.
int g_nKernelSteps = 0;

ssize_t CountedKernel(int in, off_t* inAt, int out, off_t* outAt, size_t count, unsigned flags)
{
    ++g_nKernelSteps;
    return ::copy_file_range(in, inAt, out, outAt, count, flags);
}

} // namespace

int main()
{
    const fs::path folder = fs::temp_directory_path() / fs::unique_path("parvello-bench-%%%%%%%%");
    fs::create_directories(folder);
    ID3_SetTempFolder(Utf8ToWString(folder.string()));
    const std::string source = (folder / "hour.mp3").string();
    const double msPerFrame = 1152000.0 / 44100;
    const int frames = static_cast<int>(60 * 60 * 1000 / msPerFrame) + 1;
    bool ok = WriteHour(source, frames);
    if (!ok) {
        std::fprintf(stderr, "cannot write %s\n", source.c_str());
        return 1;
    }
    const double megabytes = static_cast<double>(fs::file_size(source)) / (1024 * 1024);

    Clock::time_point t = Clock::now();
    AudioFile* doc = GetSplitApp()->OpenFile(Utf8ToWString(source), nullptr);
    const double openTime = Seconds(t);
    if (!doc) {
        std::fprintf(stderr, "cannot open %s\n", source.c_str());
        return 1;
    }
    const int duration = static_cast<int>(doc->GetInfo()->m_nDuration);

    auto saveParts = [&]() {
        bool saved = true;
        for (int i = 0; i < 10 && saved; ++i) {
            SplitFragment part;
            part.m_nStart = duration / 10 * i;
            part.m_nLength = i == 9 ? duration - part.m_nStart : duration / 10;
            part.m_sTitle = L"Part " + std::to_wstring(i + 1);
            part.m_sPerformer = L"Bench";
            const std::string out = (folder / ("part-" + std::to_string(i + 1) + ".mp3")).string();
            saved = GetSplitApp()->SaveFragment(doc, part, Utf8ToWString(out), nullptr);
        }
        return saved;
    };
    // Ten one-second parts: what a part costs besides its bytes.
    auto saveShortParts = [&]() {
        bool saved = true;
        for (int i = 0; i < 10 && saved; ++i) {
            SplitFragment part;
            part.m_nStart = duration / 10 * i;
            part.m_nLength = 1000;
            part.m_sTitle = L"Part " + std::to_wstring(i + 1);
            part.m_sPerformer = L"Bench";
            const std::string out = (folder / ("part-" + std::to_string(i + 1) + ".mp3")).string();
            saved = GetSplitApp()->SaveFragment(doc, part, Utf8ToWString(out), nullptr);
        }
        return saved;
    };
    auto removeParts = [&]() {
        for (int i = 0; i < 10; ++i)
            fs::remove(folder / ("part-" + std::to_string(i + 1) + ".mp3"));
    };

    // One copy ahead of the rounds brings the source into the cache.
    ok = PlainCopy(source, (folder / "copy.mp3").string());
    fs::remove(folder / "copy.mp3");
    const std::string loadBefore = LoadAverage();
    constexpr int kRounds = 15;
    std::vector<double> copyTimes, kernelTimes, saveTimes, shortTimes, bufferCopyTimes, bufferTimes;
    std::vector<int> kernelSteps;
    // The engine times both ways in the first round and keeps its choice.
    SetCopyFileRangeCall(CountedKernel);
    for (int round = 0; round < kRounds && ok; ++round) {
        t = Clock::now();
        ok = PlainCopy(source, (folder / "copy.mp3").string());
        copyTimes.push_back(Seconds(t));
        fs::remove(folder / "copy.mp3");

        t = Clock::now();
        ok = ok && KernelCopy(source, (folder / "copy.mp3").string());
        kernelTimes.push_back(Seconds(t));
        fs::remove(folder / "copy.mp3");

        g_nKernelSteps = 0;
        t = Clock::now();
        ok = ok && saveParts();
        saveTimes.push_back(Seconds(t));
        kernelSteps.push_back(g_nKernelSteps);
        removeParts();

        t = Clock::now();
        ok = ok && saveShortParts();
        shortTimes.push_back(Seconds(t));
        removeParts();
    }
    SetCopyFileRangeCall(Refuse);
    for (int round = 0; round < kRounds && ok; ++round) {
        t = Clock::now();
        ok = PlainCopy(source, (folder / "copy.mp3").string());
        bufferCopyTimes.push_back(Seconds(t));
        fs::remove(folder / "copy.mp3");

        t = Clock::now();
        ok = ok && saveParts();
        bufferTimes.push_back(Seconds(t));
        removeParts();
    }
    SetCopyFileRangeCall(nullptr);
    const std::string loadAfter = LoadAverage();

    // The first frames the parts write self-contained.
    int enlarged = 0;
    int unchanged = 0;
    for (int i = 0; i < 10 && ok; ++i) {
        const int start = duration / 10 * i;
        Mp3OutputPlan plan;
        ok = plan.Make(doc->GetRange(start, i == 9 ? duration - start : duration / 10));
        enlarged += plan.Count(JoinFrame::kEnlarged) + plan.Count(JoinFrame::kRebuilt);
        unchanged += plan.Count(JoinFrame::kUnchanged);
    }
    GetSplitApp()->CloseFile(doc);
    boost::system::error_code ec;
    fs::remove_all(folder, ec);
    if (!ok) {
        std::fprintf(stderr, "a save failed\n");
        return 1;
    }

    const double copyTime = Median(copyTimes);
    const double saveTime = Median(saveTimes);
    const double bufferTime = Median(bufferTimes);
    const double shortTime = Median(shortTimes);
    std::printf("source: %d frames, %.1f MiB, %d ms (open and pre-decode %.2f s)\n", frames, megabytes, duration,
                openTime);
    std::printf("plain copy:            %s s (%.0f MiB/s)\n", Spread(copyTimes, "%.4f").c_str(), megabytes / copyTime);
    std::printf("kernel copy:           %s s\n", Spread(kernelTimes, "%.4f").c_str());
    std::printf("10 parts, tagged:      %s s (%.0f MiB/s; kernel steps %d in the first round, %d in the "
                "others)\n",
                Spread(saveTimes, "%.4f").c_str(), megabytes / saveTime, kernelSteps.empty() ? 0 : kernelSteps[0],
                std::accumulate(kernelSteps.begin(), kernelSteps.end(), 0)
                    - (kernelSteps.empty() ? 0 : kernelSteps[0]));
    std::printf("  through the buffer:  %s s (%.0f MiB/s)\n", Spread(bufferTimes, "%.4f").c_str(),
                megabytes / bufferTime);
    std::printf("10 one-second parts:   %s s (%.2f ms a part besides its bytes)\n", Spread(shortTimes, "%.4f").c_str(),
                shortTime * 100);
    std::printf("ratio to the plain copy, medians of %zu rounds' ratios (lowest-highest): %s (target: at most "
                "1.30); through the buffer %s; to the kernel copy %s\n",
                saveTimes.size(), Spread(Ratios(saveTimes, copyTimes), "%.2f").c_str(),
                Spread(Ratios(bufferTimes, bufferCopyTimes), "%.2f").c_str(),
                Spread(Ratios(saveTimes, kernelTimes), "%.2f").c_str());
    std::printf("load average before and after: %s, %s\n", loadBefore.c_str(), loadAfter.c_str());
    std::printf("first frames rebuilt: %d of 10 parts, %d left as they are\n", enlarged, unchanged);
    return 0;
}
