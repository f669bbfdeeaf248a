// Opening a long MP3: frame scan plus four-thread peak pre-decoding.
//
// Builds a 60-minute 128 kbps file (by default) by repeating the audio frames
// of a committed fixture, opens it several times and prints the time per
// open, the speed as a multiple of real time, and how much faster the four
// threads pre-decode than the same decode on one thread.
//
// Usage: Mp3OpenBench [minutes] [source.mp3] [runs]

#include "bench/BenchSupport.h"
#include "engine/StringConv.h"
#include "engine/adapters/DecoderOps.h"
#include "engine/formats/mp3/CMP3Info.h"
#include "engine/formats/mp3/Mp3Controller.h"
#include "engine/formats/mp3/PreDecoderMP3.h"

#include <boost/filesystem.hpp>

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

} // namespace

int main(int argc, char** argv)
{
    const double minutes = argc > 1 ? std::atof(argv[1]) : 60.0;
    const std::string source = argc > 2 && argv[2][0] ? argv[2] : DefaultSource();
    const int runs = argc > 3 ? std::max(1, std::atoi(argv[3])) : 3;

    boost::system::error_code ec;
    const boost::filesystem::path dir =
        boost::filesystem::temp_directory_path(ec) / boost::filesystem::unique_path("mp3bench-%%%%%%%%");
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

    const std::wstring wpath = Utf8ToWString(path);
    double bestOpen = 1e9, bestScan = 1e9, bestFour = 1e9, bestOne = 1e9;
    for (int run = 0; run < runs; ++run) {
        {
            // Scan and four-thread pre-decoding, as the application opens a file.
            Mp3Controller c;
            const auto t0 = Clock::now();
            if (!c.Open(wpath, true, nullptr) || static_cast<int>(c.GetPeaks()->size()) != frames - 1) {
                std::fprintf(stderr, "open failed\n");
                return 1;
            }
            const double open = Seconds(t0);
            bestOpen = std::min(bestOpen, open);
            std::printf("run %d: open %.3f s (%.0f x real time)\n", run + 1, open, audioSeconds / open);
        }
        Mp3Controller c;
        auto t0 = Clock::now();
        c.Open(wpath, false, nullptr);
        bestScan = std::min(bestScan, Seconds(t0));
        t0 = Clock::now();
        c.PreDecode(nullptr);
        bestFour = std::min(bestFour, Seconds(t0));

        // The same batches on one thread with one decoder.
        DecoderOps* decoder = CreateDecoderOps();
        decoder->SetQuarterRate(1);
        PreDecoderMP3 single(&c, c.GetScanner(), decoder);
        t0 = Clock::now();
        single.Decode(0, frames, decoder);
        bestOne = std::min(bestOne, Seconds(t0));
        const std::vector<GraphSample>& a = single.GetPeaks();
        const std::vector<GraphSample>& b = *c.GetPeaks();
        if (a.size() != b.size() || std::memcmp(a.data(), b.data(), a.size() * sizeof(GraphSample)) != 0)
            std::printf("warning: the one-thread table differs from the four-thread one\n");
        FreeDecoderOps(decoder);
    }
    boost::filesystem::remove_all(dir, ec);

    std::printf("best of %d: open %.3f s = %.0f x real time (scan %.3f s, four-thread "
                "pre-decode %.3f s)\n",
                runs, bestOpen, audioSeconds / bestOpen, bestScan, bestFour);
    std::printf("one-thread pre-decode %.3f s: four threads are %.2f x faster\n", bestOne,
                bestOne / bestFour);
    return 0;
}
