// Times the lossless level changes on long files next to a plain copy of the
// same bytes: a constant gain on a 60-minute file (already open, and opened
// by the call), the reference gain tool on a copy when it is installed, and
// fades of 10 s in and out on a 6-minute part and on the 60-minute file, as
// a split gives them to a part it has just written (closed, through
// EffectsProcessor::ApplyFades).
// Every figure is the median of several runs, so that a loaded machine
// disturbs the ratios less.
//
// Usage: GainBench [runs] [60-minute 128 kbps MP3]
// Without a file the reference file is made in the temporary folder by
// repeating the frames of a committed fixture.

#include "bench/BenchSupport.h"
#include "engine/ControllerRegistry.h"
#include "engine/EffectsProcessor.h"
#include "engine/SplitApp.h"
#include "engine/StringConv.h"
#include "engine/gain/MP3Gain.h"

#include <boost/filesystem.hpp>

#include <sys/wait.h>
#include <unistd.h>

#include <algorithm>
#include <chrono>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <fstream>
#include <functional>
#include <iterator>
#include <string>
#include <vector>

namespace fs = boost::filesystem;

namespace {

std::vector<char> ReadAll(const std::string& path)
{
    std::ifstream in(path, std::ios::binary);
    return std::vector<char>(std::istreambuf_iterator<char>(in), std::istreambuf_iterator<char>());
}

bool WriteAll(const std::string& path, const std::vector<char>& bytes)
{
    std::ofstream out(path, std::ios::binary | std::ios::trunc);
    out.write(bytes.data(), static_cast<std::streamsize>(bytes.size()));
    out.close();
    return static_cast<bool>(out);
}

// Offsets of the MPEG-1 Layer III frames of a tag-less CBR file.
std::vector<size_t> FrameOffsets(const std::vector<char>& file)
{
    static const int kbps[16] = {0, 32, 40, 48, 56, 64, 80, 96, 112, 128, 160, 192, 224, 256, 320, 0};
    static const int rates[4] = {44100, 48000, 32000, 0};
    std::vector<size_t> offsets;
    size_t pos = 0;
    while (pos + 4 <= file.size()) {
        const auto* h = reinterpret_cast<const unsigned char*>(&file[pos]);
        if (h[0] != 0xFF || (h[1] & 0xFE) != 0xFA || rates[(h[2] >> 2) & 3] == 0 || kbps[h[2] >> 4] == 0)
            break;
        offsets.push_back(pos);
        pos += static_cast<size_t>(144000 * kbps[h[2] >> 4] / rates[(h[2] >> 2) & 3] + ((h[2] >> 1) & 1));
    }
    offsets.push_back(pos);
    return offsets;
}

// `frames` frames made by repeating the fixture's audio frames.
bool MakeFile(const std::string& path, size_t frames)
{
    const std::vector<char> fixture = ReadAll(FixtureFile("cbr-128-stereo-notag.mp3"));
    const std::vector<size_t> offsets = FrameOffsets(fixture);
    if (offsets.size() < 2)
        return false;
    std::vector<char> out;
    out.reserve(frames * 418);
    for (size_t i = 0; i < frames; ++i) {
        const size_t k = i % (offsets.size() - 1);
        out.insert(out.end(), fixture.begin() + static_cast<long>(offsets[k]),
                   fixture.begin() + static_cast<long>(offsets[k + 1]));
    }
    return WriteAll(path, out);
}

// The first `frames` frames of a CBR file.
bool CutFile(const std::string& from, const std::string& to, size_t frames)
{
    const std::vector<char> file = ReadAll(from);
    const std::vector<size_t> offsets = FrameOffsets(file);
    if (offsets.size() <= frames)
        return false;
    return WriteAll(to, std::vector<char>(file.begin(), file.begin() + static_cast<long>(offsets[frames])));
}

bool Copy(const std::string& from, const std::string& to)
{
    boost::system::error_code ec;
    fs::copy_file(from, to, fs::copy_options::overwrite_existing, ec);
    return !ec;
}

bool HaveTool(const char* tool)
{
    return std::system((std::string("command -v ") + tool + " >/dev/null 2>&1").c_str()) == 0;
}

// Runs the program without a shell; true when it exits with 0.
bool Run(const std::vector<std::string>& args)
{
    std::vector<char*> argv;
    for (const std::string& a : args)
        argv.push_back(const_cast<char*>(a.c_str()));
    argv.push_back(nullptr);
    const pid_t pid = fork();
    if (pid < 0)
        return false;
    if (pid == 0) {
        execvp(argv[0], argv.data());
        _exit(127);
    }
    int status = 0;
    if (waitpid(pid, &status, 0) != pid)
        return false;
    return WIFEXITED(status) && WEXITSTATUS(status) == 0;
}

double Median(std::vector<double> values)
{
    if (values.empty())
        return 0.0;
    std::sort(values.begin(), values.end());
    const size_t n = values.size();
    return n % 2 ? values[n / 2] : (values[n / 2 - 1] + values[n / 2]) / 2.0;
}

// The median time of `runs` calls of `timed`, each after `prepare` (not timed).
// A failed call is counted and reported.
double Measure(int runs, const std::function<void()>& prepare, const std::function<bool()>& timed, int* failures)
{
    std::vector<double> times;
    for (int r = 0; r < runs; ++r) {
        if (prepare)
            prepare();
        const Clock::time_point t = Clock::now();
        const bool ok = timed();
        times.push_back(Seconds(t));
        if (!ok)
            ++*failures;
    }
    return Median(times);
}

double LoadAverage()
{
    double load = 0.0;
    return getloadavg(&load, 1) == 1 ? load : -1.0;
}

} // namespace

int main(int argc, char** argv)
{
    const int runs = argc > 1 ? std::max(1, std::atoi(argv[1])) : 7;
    boost::system::error_code ec;
    const fs::path work = fs::temp_directory_path(ec) / fs::unique_path("parvello-gain-bench-%%%%%%%%");
    fs::create_directories(work, ec);
    if (ec) {
        std::fprintf(stderr, "no temporary folder\n");
        return 1;
    }
    constexpr double kFrameMs = 1152000.0 / 44100.0;
    std::string reference;
    if (argc > 2) {
        reference = argv[2];
    } else {
        reference = (work / "reference-60min-128k.mp3").string();
        if (!MakeFile(reference, static_cast<size_t>(3600000.0 / kFrameMs) + 1)) {
            std::fprintf(stderr, "cannot make the reference file\n");
            fs::remove_all(work, ec);
            return 1;
        }
    }
    const std::string part = (work / "part-6min.mp3").string();
    if (!CutFile(reference, part, static_cast<size_t>(360000.0 / kFrameMs))) {
        std::fprintf(stderr, "cannot cut the 6-minute part\n");
        fs::remove_all(work, ec);
        return 1;
    }
    const double mb = static_cast<double>(fs::file_size(reference, ec)) / (1024.0 * 1024.0);
    std::printf("reference file: %s (%.1f MiB), %d runs a figure, load average %.1f on %ld cores\n", reference.c_str(),
                mb, runs, LoadAverage(), sysconf(_SC_NPROCESSORS_ONLN));

    const std::string working = (work / "working.mp3").string();
    const std::string copy = (work / "copy.mp3").string();
    const std::string partWorking = (work / "part-working.mp3").string();
    const std::wstring wWorking = Utf8ToWString(working);
    int failures = 0;
    Copy(reference, working);

    // Into a new file each time, as the gain writes one.
    auto fresh = [&] { fs::remove(copy, ec); };
    const double copyLong = Measure(
        runs, fresh, [&] { return Copy(working, copy); }, &failures);
    const double copyPart = Measure(
        runs, fresh, [&] { return Copy(part, copy); }, &failures);
    std::printf("plain copy, 60 min:                        %8.4f s\n", copyLong);
    std::printf("plain copy, 6-minute part:                 %8.4f s\n", copyPart);

    // What the gain's own open costs: the facts and the frame table.
    ControllerRegistry* registry = GetSplitApp()->GetRegistry();
    const double scan = Measure(
        runs, nullptr,
        [&] {
            IFormatController* c = registry->Open(wWorking, nullptr, false);
            registry->Release(c);
            return c != nullptr;
        },
        &failures);
    std::printf("open for the frame table alone, 60 min:    %8.4f s\n", scan);

    MP3Gain gain;
    // Alternate signs so that no value runs into the limits.
    int sign = 1;
    const double cold = Measure(
        runs, nullptr,
        [&] {
            sign = -sign;
            return gain.ApplyGain(wWorking, 3 * sign, false, nullptr).empty();
        },
        &failures);
    std::printf("constant gain, 60 min, opened by the call: %8.4f s  (%5.2fx the copy)\n", cold, cold / copyLong);

    // A document's own file: the controller is open before the call.
    IFormatController* held = registry->Open(wWorking, nullptr);
    const double open = Measure(
        runs, nullptr,
        [&] {
            sign = -sign;
            return gain.ApplyGain(wWorking, 3 * sign, false, nullptr).empty();
        },
        &failures);
    std::printf("constant gain, 60 min, already open:       %8.4f s  (%5.2fx the copy)\n", open, open / copyLong);
    if (held)
        registry->Release(held);

    if (HaveTool("mp3gain")) {
        Copy(reference, copy);
        sign = 1;
        const double tool = Measure(
            runs, nullptr,
            [&] {
                sign = -sign;
                return Run({"mp3gain", "-q", "-c", "-s", "s", "-g", std::to_string(2 * sign), copy});
            },
            &failures);
        std::printf("mp3gain -g 2 on a copy, 60 min:            %8.4f s  (already open: %5.2fx the tool)\n", tool,
                    open / tool);
    } else {
        std::printf("mp3gain is not installed: no reference tool figure\n");
    }

    // The fades below run on a file copied just before, as a split's part
    // is, and scan its frame table once: the open alone on such a file (it
    // is slower than on one that has settled).
    const std::wstring wPartWorking = Utf8ToWString(partWorking);
    auto scanOf = [&](const std::wstring& path) {
        IFormatController* c = registry->Open(path, nullptr, false);
        registry->Release(c);
        return c != nullptr;
    };
    const double scanPart = Measure(
        runs, [&] { Copy(part, partWorking); }, [&] { return scanOf(wPartWorking); }, &failures);
    const double scanFresh = Measure(
        runs, [&] { Copy(reference, working); }, [&] { return scanOf(wWorking); }, &failures);
    std::printf("the same open on a fresh copy, 6 min:      %8.4f s\n", scanPart);
    std::printf("the same open on a fresh copy, 60 min:     %8.4f s\n", scanFresh);

    EffectsProcessor effects;
    const double fadePart = Measure(
        runs, [&] { Copy(part, partWorking); }, [&] { return effects.ApplyFades(wPartWorking, 10000, 10000); },
        &failures);
    std::printf("fades 10 s in and out, 6-minute part:      %8.4f s  (%5.2fx its copy)\n", fadePart,
                fadePart / copyPart);
    const double fadeLong = Measure(
        runs, [&] { Copy(reference, working); }, [&] { return effects.ApplyFades(wWorking, 10000, 10000); }, &failures);
    std::printf("fades 10 s in and out, 60 min:             %8.4f s  (%5.2fx the 6-minute part's; target: within 2)\n",
                fadeLong, fadeLong / fadePart);

    if (failures)
        std::printf("FAILED calls: %d\n", failures);
    std::printf("load average at the end %.1f\n", LoadAverage());
    fs::remove_all(work, ec);
    return failures ? 1 : 0;
}
