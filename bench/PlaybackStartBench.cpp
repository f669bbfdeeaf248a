// How long Play takes to sound: from the window controller's play command
// to the first block with a non-silent sample that the sound device gets,
// on a long file, under whatever SDL audio driver is set (SDL_AUDIODRIVER=dummy
// consumes audio at the real-time pace without a sound server).
//
// Builds a 60-minute 128 kbps file (by default) by repeating the audio frames
// of a committed fixture, opens it in the window as the user does, then plays
// from several cursor places. For comparison it times what Play used to do:
// open the file in a new player, which scans it whole, and open a new device.
//
// Then it plays the file's middle for a while (20 s by default) with
// spinning threads at the same priority beside it (three a core by default),
// and counts the blocks the device found not decoded (underruns) and the
// blocks that came late: more than one and a half device buffers after the
// one before, which a sound server holding about one buffer would have
// played out as a gap. Busy processes beside it (stress-ng --cpu 8) load the
// machine as other programs do; the load average is printed after the phase.
//
// Usage: PlaybackStartBench [minutes] [source.mp3] [runs] [seconds under load] [spinning threads]

#include "bench/BenchSupport.h"
#include "engine/StringConv.h"
#include "engine/formats/mp3/Mp3Controller.h"
#include "platform/Mp3Player.h"
#include "platform/PlatformPlayer.h"
#include "ui/GraphView.h"
#include "ui/ParvelloAppDelegate.h"

#include <QApplication>
#include <QStandardPaths>
#include <QString>

#include <boost/filesystem.hpp>

#include <algorithm>
#include <atomic>
#include <chrono>
#include <cstdio>
#include <cstdlib>
#include <fstream>
#include <iterator>
#include <memory>
#include <string>
#include <thread>
#include <vector>

namespace {

std::string DefaultSource()
{
    return FixtureFile("cbr-128-stereo.mp3");
}

// Set by the device's thread when a block with sound arrives.
std::atomic<bool> g_bSounded{false};

void WatchBlocks(Mp3Player& player)
{
    player.SetBlockObserver([](const int16_t* samples, int frames) {
        if (std::any_of(samples, samples + 2 * frames, [](int16_t s) { return s != 0; }))
            g_bSounded = true;
    });
}

// Runs the event loop until a block sounds; the time taken, or -1.
double WaitForSound(Clock::time_point since)
{
    while (!g_bSounded) {
        if (Seconds(since) > 30.0)
            return -1.0;
        QApplication::processEvents(QEventLoop::AllEvents, 1);
    }
    return Seconds(since);
}

// Plays `seconds` from the file's middle while `spinners` threads keep every
// core busy; prints what the device got late or not at all.
bool PlayUnderLoad(const std::string& path, double seconds, unsigned spinners)
{
    std::unique_ptr<Mp3Player> player = Mp3Player::Open(path, nullptr);
    if (!player)
        return false;
    // Block arrival times, kept without allocating on the device's thread.
    std::vector<Clock::time_point> arrivals(static_cast<size_t>(seconds * 100) + 100);
    std::atomic<size_t> count{0};
    player->SetBlockObserver([&](const int16_t*, int) {
        const size_t i = count.load();
        if (i < arrivals.size()) {
            arrivals[i] = Clock::now();
            count.store(i + 1);
        }
    });
    std::atomic<bool> stop{false};
    std::vector<std::thread> load;
    for (unsigned i = 0; i < spinners; ++i) {
        load.emplace_back([&stop] {
            volatile unsigned long x = 0;
            while (!stop.load(std::memory_order_relaxed))
                x = x + 1;
        });
    }
    player->SetCurrentTime(player->Duration() / 2);
    const auto start = Clock::now();
    player->Play();
    while (Seconds(start) < seconds)
        std::this_thread::sleep_for(std::chrono::milliseconds(50));
    player->Pause();
    stop = true;
    for (std::thread& t : load)
        t.join();
    player->SetBlockObserver({});

    const double period = static_cast<double>(player->BufferFrames()) / player->SampleRate();
    int late = 0;
    double longest = 0.0;
    for (size_t i = 1; i < count; ++i) {
        const double gap = std::chrono::duration<double>(arrivals[i] - arrivals[i - 1]).count();
        longest = std::max(longest, gap);
        late += gap > 1.5 * period ? 1 : 0;
    }
    std::printf("under load (%u spinning threads, %.0f s, %zu blocks): %lld underruns, %d late blocks, "
                "longest gap %.1f ms (a block is %.1f ms)\n",
                spinners, seconds, count.load(), player->Underruns(), late, longest * 1000.0, period * 1000.0);
    std::ifstream loadavg("/proc/loadavg");
    std::string average;
    std::getline(loadavg, average);
    std::printf("load average after the phase: %s\n", average.c_str());
    return true;
}

double Median(std::vector<double> values)
{
    std::sort(values.begin(), values.end());
    return values.empty() ? -1.0 : values[values.size() / 2];
}

} // namespace

int main(int argc, char** argv)
{
    QStandardPaths::setTestModeEnabled(true);
    if (!std::getenv("QT_QPA_PLATFORM"))
        setenv("QT_QPA_PLATFORM", "offscreen", 1);
    QApplication app(argc, argv);
    const double minutes = argc > 1 ? std::atof(argv[1]) : 60.0;
    const std::string source = argc > 2 && argv[2][0] ? argv[2] : DefaultSource();
    const int runs = argc > 3 ? std::max(1, std::atoi(argv[3])) : 5;
    const double loadSeconds = argc > 4 ? std::max(0.0, std::atof(argv[4])) : 20.0;
    const unsigned spinners = argc > 5 ? static_cast<unsigned>(std::max(0, std::atoi(argv[5])))
                                       : 3 * std::max(1u, std::thread::hardware_concurrency());

    boost::system::error_code ec;
    const boost::filesystem::path dir = boost::filesystem::temp_directory_path(ec)
                                        / boost::filesystem::unique_path("playbench-%%%%%%%%");
    boost::filesystem::create_directories(dir, ec);
    const std::string path = (dir / "long.mp3").string();
    if (ec || !MakeLongFile(source, minutes, path)) {
        std::fprintf(stderr, "cannot build the long file from %s\n", source.c_str());
        return 1;
    }
    const char* driver = std::getenv("SDL_AUDIODRIVER");
    std::printf("file: %.1f min, %.1f MB; SDL audio driver: %s\n", minutes, boost::filesystem::file_size(path) / 1e6,
                driver ? driver : "(default)");

    // Every player the window makes reports its blocks.
    SetPlayerFactory(
        [](const std::string&, const PlaybackSource& source, std::string* error) -> std::unique_ptr<PlatformPlayer> {
            std::unique_ptr<Mp3Player> player = Mp3Player::OpenDescriptor(source.m_nDescriptor, source.m_FrameOffsets,
                                                                          error);
            if (player)
                WatchBlocks(*player);
            return player;
        });

    std::vector<double> starts;
    double openSeconds = 0.0;
    {
        ParvelloAppDelegate window;
        window.didFinishLaunching();
        const auto t0 = Clock::now();
        if (!window.openFile(QString::fromStdString(path), nullptr)) {
            std::fprintf(stderr, "the window cannot open the file\n");
            return 1;
        }
        openSeconds = Seconds(t0);
        const int duration = static_cast<int>(minutes * 60000.0);
        for (int run = 0; run < runs; ++run) {
            // Cursor places spread over the file, the last near its end.
            const int cursor = static_cast<int>(static_cast<long long>(duration) * (run + 1) / (runs + 1));
            window.getGraphView()->setCursorPos(cursor);
            g_bSounded = false;
            const auto start = Clock::now();
            window.play();
            const double took = WaitForSound(start);
            window.play(); // stop
            if (took < 0) {
                std::fprintf(stderr, "no sound within 30 s\n");
                return 1;
            }
            starts.push_back(took);
            std::printf("play at %6.1f s: sound after %.3f s\n", cursor / 1000.0, took);
        }
        window.terminate();
    }
    SetPlayerFactory({});

    // What Play did before: a new player, a whole-file scan and a new device
    // at every start, then the seek.
    std::vector<double> before;
    for (int run = 0; run < std::min(runs, 3); ++run) {
        g_bSounded = false;
        const auto start = Clock::now();
        std::unique_ptr<Mp3Player> player = Mp3Player::Open(path, nullptr);
        if (!player) {
            std::fprintf(stderr, "the player cannot open the file\n");
            return 1;
        }
        WatchBlocks(*player);
        player->SetCurrentTime(minutes * 30.0);
        player->Play();
        before.push_back(WaitForSound(start));
    }
    if (loadSeconds > 0 && !PlayUnderLoad(path, loadSeconds, spinners)) {
        std::fprintf(stderr, "the player cannot open the file\n");
        return 1;
    }
    boost::filesystem::remove_all(dir, ec);

    const double now = Median(starts);
    const double then = Median(before);
    std::printf("opening the file in the window: %.3f s (the player included)\n", openSeconds);
    std::printf("median Play to sound: %.3f s = %.2f x the 0.2 s target\n", now, now / 0.2);
    std::printf("reopening and scanning at each Play took %.3f s: now %.1f x faster\n", then, then / now);
    return 0;
}
