// Saving an hour-long 128 kbit/s MP3 as 10 parts through the engine, tags
// on and no fades, against a plain read/write copy of the same bytes: parts
// by the way the engine chose for the temporary folder's file system (the
// target is a ratio of at most 1.3) and, with the kernel refusing, through
// the buffer. Medians of 7 rounds. Also times ten one-second parts, the
// cost of a part besides its bytes, and counts the parts' first frames
// written self-contained.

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
    const bool ok = in >= 0 && out >= 0
                    && CopyFileRange(in, 0, out, 0, static_cast<int64_t>(fs::file_size(from)));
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

ssize_t Refuse(int, off_t*, int, off_t*, size_t, unsigned)
{
    errno = EXDEV;
    return -1;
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
    if (!WriteHour(source, frames)) {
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

    std::vector<double> copyTimes, kernelTimes, saveTimes, bufferTimes, shortTimes;
    bool ok = true;
    for (int round = 0; round < 7 && ok; ++round) {
        t = Clock::now();
        ok = PlainCopy(source, (folder / "copy.mp3").string());
        copyTimes.push_back(Seconds(t));
        fs::remove(folder / "copy.mp3");

        t = Clock::now();
        ok = ok && KernelCopy(source, (folder / "copy.mp3").string());
        kernelTimes.push_back(Seconds(t));
        fs::remove(folder / "copy.mp3");

        t = Clock::now();
        ok = ok && saveParts();
        saveTimes.push_back(Seconds(t));
        removeParts();

        const CopyFileRangeCall kernel = SetCopyFileRangeCall(Refuse);
        t = Clock::now();
        ok = ok && saveParts();
        bufferTimes.push_back(Seconds(t));
        SetCopyFileRangeCall(kernel);
        removeParts();

        t = Clock::now();
        ok = ok && saveShortParts();
        shortTimes.push_back(Seconds(t));
        removeParts();
    }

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
    const double kernelTime = Median(kernelTimes);
    const double saveTime = Median(saveTimes);
    const double bufferTime = Median(bufferTimes);
    std::printf("source: %d frames, %.1f MiB, %d ms (open and pre-decode %.2f s)\n", frames, megabytes, duration,
                openTime);
    std::printf("plain copy:            %.3f s (%.0f MiB/s)\n", copyTime, megabytes / copyTime);
    std::printf("kernel copy:           %.3f s (%.0f MiB/s)\n", kernelTime, megabytes / kernelTime);
    std::printf("10 parts, tagged:      %.3f s (%.0f MiB/s)\n", saveTime, megabytes / saveTime);
    std::printf("  through the buffer:  %.3f s (%.0f MiB/s)\n", bufferTime, megabytes / bufferTime);
    std::printf("10 one-second parts:   %.4f s (%.2f ms a part besides its bytes)\n", Median(shortTimes),
                Median(shortTimes) * 100);
    std::printf("medians of %zu rounds; ratio to the plain copy: %.2f (target: at most 1.30); through the "
                "buffer %.2f; to the kernel copy %.2f\n",
                saveTimes.size(),
                saveTime / copyTime, bufferTime / copyTime, saveTime / kernelTime);
    std::printf("first frames rebuilt: %d of 10 parts, %d left as they are\n", enlarged, unchanged);
    return 0;
}
