// Times the lossless level changes on long files next to a plain copy of the
// same bytes: a constant gain on a 60-minute file (opened by the call, and
// already open: several gains in a row of one open document), the reference gain tool on a copy when it is installed,
// and fades of 10 s in and out on a 6-minute part and on the 60-minute file, as a split gives them to a part it has
// just written (closed, through EffectsProcessor::ApplyFades). Every figure is the median of several runs, so that a
// loaded machine disturbs the ratios less. A figure whose calls failed is not printed, and the run then exits with 1.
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

// The median time of `runs` calls of `timed`, each after `prepare` (not
// timed), and how many of the calls failed.
struct Figure {
    double m_dSeconds = 0.0;
    int m_nFailed = 0;
    bool Ok() const { return m_nFailed == 0; }
};

Figure Measure(int runs, const std::function<void()>& prepare, const std::function<bool()>& timed, int* failures)
{
    std::vector<double> times;
    Figure figure;
    for (int r = 0; r < runs; ++r) {
        if (prepare)
            prepare();
        const Clock::time_point t = Clock::now();
        const bool ok = timed();
        times.push_back(Seconds(t));
        if (!ok)
            ++figure.m_nFailed;
    }
    *failures += figure.m_nFailed;
    figure.m_dSeconds = Median(times);
    return figure;
}

// One line: the label and the figure, then the ratio of `figure` to `base`
// when both are good; a figure with failed calls prints no number at all.
void Print(const char* label, const Figure& figure, int runs, const char* ratio = nullptr, const Figure* base = nullptr,
           const char* tail = "")
{
    if (!figure.Ok()) {
        std::printf("%-43s FAILED: %d of %d calls failed, no figure\n", label, figure.m_nFailed, runs);
        return;
    }
    std::printf("%-43s %8.4f s", label, figure.m_dSeconds);
    if (ratio && base && base->Ok() && base->m_dSeconds > 0.0)
        std::printf("  (%5.2fx %s%s)", figure.m_dSeconds / base->m_dSeconds, ratio, tail);
    std::printf("\n");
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
    const Figure copyLong = Measure(
        runs, fresh, [&] { return Copy(working, copy); }, &failures);
    const Figure copyPart = Measure(
        runs, fresh, [&] { return Copy(part, copy); }, &failures);
    Print("plain copy, 60 min:", copyLong, runs);
    Print("plain copy, 6-minute part:", copyPart, runs);

    // What the gain's own open costs: the facts and the frame table.
    ControllerRegistry* registry = GetSplitApp()->GetRegistry();
    const Figure scan = Measure(
        runs, nullptr,
        [&] {
            IFormatController* c = registry->Open(wWorking, nullptr, false);
            registry->Release(c);
            return c != nullptr;
        },
        &failures);
    Print("open for the frame table alone, 60 min:", scan, runs);

    MP3Gain gain;
    // Alternate signs so that no value runs into the limits.
    int sign = 1;
    const Figure cold = Measure(
        runs, nullptr,
        [&] {
            sign = -sign;
            return gain.ApplyGain(wWorking, 3 * sign, false, nullptr).empty();
        },
        &failures);
    Print("constant gain, 60 min, opened by the call:", cold, runs, "the copy", &copyLong);

    // A document's own file: the controller is open before the calls, and
    // each gain in a row reads the file the one before put in place.
    IFormatController* held = registry->Open(wWorking, nullptr);
    if (!held)
        ++failures;
    const Figure open = held ? Measure(
                            runs, nullptr,
                            [&] {
                                sign = -sign;
                                return gain.ApplyGain(wWorking, 3 * sign, false, nullptr).empty()
                                       && held->GetSourceState() == SourceIdentity::State::Unchanged;
                            },
                            &failures)
                             : Figure{0.0, runs};
    Print("constant gain, 60 min, already open:", open, runs, "the copy", &copyLong);
    if (held)
        registry->Release(held);

    if (HaveTool("mp3gain")) {
        Copy(reference, copy);
        sign = 1;
        const Figure tool = Measure(
            runs, nullptr,
            [&] {
                sign = -sign;
                return Run({"mp3gain", "-q", "-c", "-s", "s", "-g", std::to_string(2 * sign), copy});
            },
            &failures);
        Print("mp3gain -g 2 on a copy, 60 min:", tool, runs, "the copy", &copyLong);
        if (open.Ok() && tool.Ok() && tool.m_dSeconds > 0.0)
            std::printf("%-43s %8.2fx the tool\n", "already open against mp3gain:", open.m_dSeconds / tool.m_dSeconds);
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
    const Figure scanPart = Measure(
        runs, [&] { Copy(part, partWorking); }, [&] { return scanOf(wPartWorking); }, &failures);
    const Figure scanFresh = Measure(
        runs, [&] { Copy(reference, working); }, [&] { return scanOf(wWorking); }, &failures);
    Print("the same open on a fresh copy, 6 min:", scanPart, runs);
    Print("the same open on a fresh copy, 60 min:", scanFresh, runs);

    EffectsProcessor effects;
    const Figure fadePart = Measure(
        runs, [&] { Copy(part, partWorking); }, [&] { return effects.ApplyFades(wPartWorking, 10000, 10000); },
        &failures);
    Print("fades 10 s in and out, 6-minute part:", fadePart, runs, "its copy", &copyPart);
    const Figure fadeLong = Measure(
        runs, [&] { Copy(reference, working); }, [&] { return effects.ApplyFades(wWorking, 10000, 10000); }, &failures);
    Print("fades 10 s in and out, 60 min:", fadeLong, runs, "the 6-minute part's", &fadePart, "; target: within 2");

    if (failures)
        std::printf("FAILED calls: %d (no figure is given for them)\n", failures);
    std::printf("load average at the end %.1f\n", LoadAverage());
    fs::remove_all(work, ec);
    return failures ? 1 : 0;
}
