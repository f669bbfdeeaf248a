// An hour of 16-bit stereo 44.1 kHz WAV (635 040 044 bytes) in the temporary
// folder: the open's peak pass against a plain sequential read, and 10
// six-minute parts against a plain copy, both on a warm cache. Prints the
// times, their ratios and the peak resident size, which is to stay under
// 64 MB.

#include "bench/BenchSupport.h"
#include "engine/AudioFile.h"
#include "engine/ControllerRegistry.h"
#include "engine/SplitApp.h"
#include "engine/SplitFragment.h"
#include "engine/StringConv.h"
#include "engine/formats/IFormatController.h"

#include <boost/filesystem.hpp>

#include <sys/resource.h>

#include <algorithm>
#include <chrono>
#include <cstdint>
#include <cstdio>
#include <fstream>
#include <string>
#include <vector>

namespace fs = boost::filesystem;

namespace {

constexpr uint32_t kRate = 44100;
// One frame is the two channels' 16-bit samples, four bytes, so the data comes to 158 760 000 × 4
// = 635 040 000 bytes, which still fits in uint32_t.
constexpr uint32_t kFrames = kRate * 60 * 60;
constexpr uint32_t kDataBytes = kFrames * 4;

// ru_maxrss is the process's high-water mark, so a later reading never falls below an earlier one
// and includes every buffer this program held before it.
double PeakRssMiB()
{
    rusage usage{};
    getrusage(RUSAGE_SELF, &usage);
    return static_cast<double>(usage.ru_maxrss) / 1024.0; // kB on Linux
}

// Writes the value little-endian, least significant byte first; the caller must leave four bytes
// at `at`.
void Put32(std::vector<char>& b, size_t at, uint32_t v)
{
    for (int i = 0; i < 4; ++i)
        b[at + i] = static_cast<char>(v >> (8 * i));
}

bool WriteHour(const std::string& path)
{
    std::vector<char> header(44, 0);
    std::copy_n("RIFF", 4, header.begin());
    // The RIFF size counts everything after its own field: the 44-byte header less 8, that is 36,
    // plus the data.
    Put32(header, 4, kDataBytes + 36);
    std::copy_n("WAVEfmt ", 8, header.begin() + 8);
    Put32(header, 16, 16);
    // Two 16-bit fields in one call: format 1 (PCM) in the low half and 2 channels in the high
    // half, which the little-endian write lays out in file order.
    Put32(header, 20, 1 | (2 << 16));
    Put32(header, 24, kRate);
    Put32(header, 28, kRate * 4);
    // Block align 4 in the low half, 16 bits a sample in the high half.
    Put32(header, 32, 4 | (16 << 16));
    std::copy_n("data", 4, header.begin() + 36);
    Put32(header, 40, kDataBytes);
    std::ofstream out(path, std::ios::binary | std::ios::trunc);
    out.write(header.data(), 44);
    // A triangle wave of about 100 Hz, a louder right channel.
    std::vector<char> block(1 << 20);
    uint32_t frame = 0;
    // Stops early if a write fails, and close() then leaves the stream false so the function
    // reports it.
    while (frame < kFrames && out) {
        // A 1 MiB block holds 262 144 frames; after 605 full blocks the last one holds the
        // remaining 162 880.
        const uint32_t n = std::min<uint32_t>(static_cast<uint32_t>(block.size() / 4), kFrames - frame);
        for (uint32_t i = 0; i < n; ++i, ++frame) {
            // A period of 441 frames gives 44100 / 441 = 100 Hz; phase 0 gives −13200, and phases
            // 220 and 221 both give +13200, so the wave rises and falls without a jump.
            const int phase = static_cast<int>(frame % 441);
            const int v = (phase < 220 ? phase : 441 - phase) * 120 - 13200;
            const int16_t left = static_cast<int16_t>(v);
            // Doubling reaches ±26 400, still inside int16_t.
            const int16_t right = static_cast<int16_t>(v * 2);
            block[i * 4] = static_cast<char>(left);
            block[i * 4 + 1] = static_cast<char>(left >> 8);
            block[i * 4 + 2] = static_cast<char>(right);
            block[i * 4 + 3] = static_cast<char>(right >> 8);
        }
        out.write(block.data(), static_cast<std::streamsize>(n) * 4);
    }
    out.close();
    return static_cast<bool>(out);
}

bool PlainRead(const std::string& path)
{
    std::ifstream in(path, std::ios::binary);
    std::vector<char> buffer(1 << 20);
    // The volatile sum gives each block's read an effect the compiler must keep.
    volatile char sink = 0;
    // The last, partial block sets eof and fail but still has gcount > 0; only bad() counts as a
    // failure.
    while (in) {
        in.read(buffer.data(), static_cast<std::streamsize>(buffer.size()));
        if (in.gcount() > 0)
            sink = sink + buffer[0];
    }
    return !in.bad();
}

} // namespace

int main()
{
    const fs::path folder = fs::temp_directory_path() / fs::unique_path("parvello-wavbench-%%%%%%%%");
    fs::create_directories(folder);
    const std::string source = (folder / "hour.wav").string();
    Clock::time_point t = Clock::now();
    if (!WriteHour(source)) {
        std::fprintf(stderr, "cannot write %s\n", source.c_str());
        return 1;
    }
    const double writeTime = Seconds(t);
    const double megabytes = static_cast<double>(fs::file_size(source)) / (1024 * 1024);

    // Warm the cache, then take the best of three.
    PlainRead(source);
    // The fastest of the rounds is kept, not the median.
    double readTime = 1e9;
    for (int round = 0; round < 3; ++round) {
        t = Clock::now();
        PlainRead(source);
        readTime = std::min(readTime, Seconds(t));
    }
    ControllerRegistry* registry = GetSplitApp()->GetRegistry();
    double openTime = 1e9;
    for (int round = 0; round < 3; ++round) {
        t = Clock::now();
        IFormatController* controller = registry->Open(Utf8ToWString(source), nullptr);
        openTime = std::min(openTime, Seconds(t));
        if (!controller) {
            std::fprintf(stderr, "cannot open %s\n", source.c_str());
            return 1;
        }
        // Each controller is released before the next open, so only one is held at a time.
        registry->Release(controller);
    }
    // Taken before the document is opened, so it covers the peak pass alone.
    const double rssAfterOpen = PeakRssMiB();

    AudioFile* doc = GetSplitApp()->OpenFile(Utf8ToWString(source), nullptr);
    if (!doc) {
        std::fprintf(stderr, "cannot open %s as a document\n", source.c_str());
        return 1;
    }
    const int duration = static_cast<int>(doc->GetInfo()->m_nDuration);
    double copyTime = 1e9;
    double saveTime = 1e9;
    uintmax_t partBytes = 0;
    bool ok = true;
    for (int round = 0; round < 2 && ok; ++round) {
        t = Clock::now();
        ok = PlainCopy(source, (folder / "copy.wav").string());
        copyTime = std::min(copyTime, Seconds(t));
        fs::remove(folder / "copy.wav");

        t = Clock::now();
        for (int i = 0; i < 10 && ok; ++i) {
            SplitFragment part;
            part.m_nStart = duration / 10 * i;
            // The last part takes the remainder of the integer division: for 3 600 001 ms, nine
            // parts of 360 000 ms and a last one of 360 001 ms.
            part.m_nLength = i == 9 ? duration - part.m_nStart : duration / 10;
            const std::string out = (folder / ("part-" + std::to_string(i + 1) + ".wav")).string();
            ok = GetSplitApp()->SaveFragment(doc, part, Utf8ToWString(out), nullptr);
        }
        saveTime = std::min(saveTime, Seconds(t));
        // Reset each round, so the figure printed is the last round's; a missing part adds 0
        // through `ec`.
        partBytes = 0;
        for (int i = 0; i < 10; ++i) {
            const fs::path part = folder / ("part-" + std::to_string(i + 1) + ".wav");
            boost::system::error_code ec;
            const uintmax_t size = fs::file_size(part, ec);
            partBytes += ec ? 0 : size;
            // Removed so the next round writes its parts afresh.
            fs::remove(part, ec);
        }
    }
    const double rssAfterParts = PeakRssMiB();
    GetSplitApp()->CloseFile(doc);
    boost::system::error_code ec;
    // The folder is removed before the failure check, so a failed save still leaves nothing
    // behind.
    fs::remove_all(folder, ec);
    if (!ok) {
        std::fprintf(stderr, "a save failed\n");
        return 1;
    }

    std::printf("source: %.1f MiB, %d ms (written in %.1f s)\n", megabytes, duration, writeTime);
    std::printf("plain read, 1 MiB blocks: %.3f s\n", readTime);
    std::printf("open with peak pass:      %.3f s (ratio %.2f)\n", openTime, openTime / readTime);
    std::printf("plain copy:               %.3f s\n", copyTime);
    std::printf("10 six-minute parts:      %.3f s (ratio %.2f), %ju bytes\n", saveTime, saveTime / copyTime, partBytes);
    std::printf("peak RSS after open: %.1f MiB, after parts: %.1f MiB (target: under 64 MB)\n", rssAfterOpen,
                rssAfterParts);
    return 0;
}
