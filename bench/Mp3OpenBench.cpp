// Opening a long MP3: frame scan plus four-thread peak pre-decoding.
//
// Builds a 60-minute 128 kbps file (by default) by repeating the audio frames
// of a committed fixture, opens it several times and prints the time per
// open, the speed as a multiple of real time, the CPU time of the same
// pre-decoding on one thread and a checksum of the peak table; with mpg123
// installed, both against `mpg123 -q -m -t` on the same file. Medians.
//
// Usage: Mp3OpenBench [minutes] [source.mp3] [runs]

#include "bench/BenchSupport.h"
#include "engine/StringConv.h"
#include "engine/adapters/DecoderOps.h"
#include "engine/formats/mp3/CMP3Info.h"
#include "engine/formats/mp3/Mp3Controller.h"
#include "engine/formats/mp3/PreDecoderMP3.h"

#include <boost/filesystem.hpp>

#include <sys/resource.h>
#include <time.h>

#include <algorithm>
#include <chrono>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <fstream>
#include <iterator>
#include <string>
#include <thread>
#include <vector>

namespace {

std::string DefaultSource()
{
    return FixtureFile("cbr-128-stereo.mp3");
}

double CpuSeconds(int who)
{
    rusage usage{};
    getrusage(who, &usage);
    return usage.ru_utime.tv_sec + usage.ru_stime.tv_sec + (usage.ru_utime.tv_usec + usage.ru_stime.tv_usec) / 1e6;
}

double ThreadCpuSeconds()
{
    timespec t{};
    clock_gettime(CLOCK_THREAD_CPUTIME_ID, &t);
    return t.tv_sec + t.tv_nsec / 1e9;
}

double Median(std::vector<double> v)
{
    std::sort(v.begin(), v.end());
    const size_t n = v.size();
    return n == 0 ? 0.0 : n % 2 ? v[n / 2] : (v[n / 2 - 1] + v[n / 2]) / 2;
}

// FNV-1a over the table's bytes, to compare tables between builds.
uint64_t Checksum(const std::vector<GraphSample>& table)
{
    uint64_t h = 1469598103934665603ull;
    const auto* p = reinterpret_cast<const unsigned char*>(table.data());
    for (size_t i = 0; i < table.size() * sizeof(GraphSample); ++i)
        h = (h ^ p[i]) * 1099511628211ull;
    return h;
}

} // namespace

int main(int argc, char** argv)
{
    const double minutes = argc > 1 ? std::atof(argv[1]) : 60.0;
    const std::string source = argc > 2 && argv[2][0] ? argv[2] : DefaultSource();
    const int runs = argc > 3 ? std::max(1, std::atoi(argv[3])) : 5;

    boost::system::error_code ec;
    const boost::filesystem::path dir = boost::filesystem::temp_directory_path(ec)
                                        / boost::filesystem::unique_path("mp3bench-%%%%%%%%");
    boost::filesystem::create_directories(dir, ec);
    const std::string path = (dir / "long.mp3").string();
    double msf = 0;
    int frames = 0;
    if (ec || !MakeLongFile(source, minutes, path, &msf, &frames)) {
        std::fprintf(stderr, "cannot build the long file from %s\n", source.c_str());
        return 1;
    }
    const double audioSeconds = frames * msf / 1000.0;
    std::printf("file: %d frames, %.1f min, %.1f MB (%s repeated)\n", frames, audioSeconds / 60.0,
                boost::filesystem::file_size(path) / 1e6, source.c_str());
    std::printf("cores: %u\n", std::thread::hardware_concurrency());

    // One full mono decode by the library's own player: the floor of the
    // one-thread pre-decoding, and four times that of the four-thread open.
    const bool player = std::system("command -v mpg123 >/dev/null 2>&1") == 0;
    const std::string command = "mpg123 -q -m -t '" + path + "'";

    const std::wstring wpath = Utf8ToWString(path);
    std::vector<double> opens, openCpus, scans, fours, ones, playerWalls, playerCpus;
    uint64_t checksum = 0;
    for (int run = 0; run < runs; ++run) {
        {
            // Scan and four-thread pre-decoding, as the application opens a file.
            Mp3Controller c;
            const double cpu0 = CpuSeconds(RUSAGE_SELF);
            const auto t0 = Clock::now();
            if (!c.Open(wpath, true, nullptr) || static_cast<int>(c.GetPeaks()->size()) != frames - 1) {
                std::fprintf(stderr, "open failed\n");
                return 1;
            }
            opens.push_back(Seconds(t0));
            openCpus.push_back(CpuSeconds(RUSAGE_SELF) - cpu0);
            checksum = Checksum(*c.GetPeaks());
            std::printf("run %d: open %.3f s (%.0f x real time), %.3f s CPU\n", run + 1, opens.back(),
                        audioSeconds / opens.back(), openCpus.back());
        }
        Mp3Controller c;
        auto t0 = Clock::now();
        c.Open(wpath, false, nullptr);
        scans.push_back(Seconds(t0));
        t0 = Clock::now();
        c.PreDecode(nullptr);
        fours.push_back(Seconds(t0));

        // The same batches on one thread with one decoder: its CPU time.
        DecoderOps* decoder = CreateDecoderOps();
        decoder->SetQuarterRate(1);
        PreDecoderMP3 single(&c, c.GetScanner(), decoder);
        const double cpu0 = ThreadCpuSeconds();
        single.Decode(0, frames, decoder);
        ones.push_back(ThreadCpuSeconds() - cpu0);
        FreeDecoderOps(decoder);

        if (player) {
            const double child0 = CpuSeconds(RUSAGE_CHILDREN);
            t0 = Clock::now();
            if (std::system(command.c_str()) != 0)
                std::printf("warning: mpg123 failed\n");
            playerWalls.push_back(Seconds(t0));
            playerCpus.push_back(CpuSeconds(RUSAGE_CHILDREN) - child0);
        }
    }
    boost::filesystem::remove_all(dir, ec);

    const double open = Median(opens);
    const double one = Median(ones);
    std::printf("medians of %d: open %.3f s = %.0f x real time, %.3f s CPU (scan %.3f s, four-thread "
                "pre-decode %.3f s)\n",
                runs, open, audioSeconds / open, Median(openCpus), Median(scans), Median(fours));
    std::printf("one-thread pre-decode: %.3f s CPU\n", one);
    std::printf("peak table checksum: %016llx\n", static_cast<unsigned long long>(checksum));
    if (player) {
        const double playerWall = Median(playerWalls);
        const double playerCpu = Median(playerCpus);
        std::printf("mpg123 -q -m -t: %.3f s wall, %.3f s CPU\n", playerWall, playerCpu);
        std::printf("one-thread pre-decode CPU / mpg123 CPU: %.2f (target: at most 1.00)\n", one / playerCpu);
        std::printf("open wall / mpg123 wall: %.2f (target: at most 0.28 on 8 cores)\n", open / playerWall);
    } else {
        std::printf("mpg123 is not installed: no ratios\n");
    }
    return 0;
}
