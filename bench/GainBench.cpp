// Times the lossless level changes on long files: the fades of a 6-minute
// part and a constant gain on a 60-minute file, next to a plain copy.
//
// Usage: GainBench [60-minute 128 kbps MP3]
// Without an argument the reference file is made in the temporary folder by
// repeating the frames of a committed fixture.

#include "engine/ControllerRegistry.h"
#include "engine/EffectsProcessor.h"
#include "engine/SplitApp.h"
#include "engine/StringConv.h"
#include "engine/gain/MP3Gain.h"

#include <boost/filesystem.hpp>

#include <chrono>
#include <cstdio>
#include <cstring>
#include <fstream>
#include <iterator>
#include <string>
#include <vector>

namespace fs = boost::filesystem;

namespace {

using Clock = std::chrono::steady_clock;

double Seconds(Clock::time_point since)
{
    return std::chrono::duration<double>(Clock::now() - since).count();
}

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
    const std::string dir = fs::path(__FILE__).parent_path().string();
    const std::vector<char> fixture = ReadAll(dir + "/../tests/fixtures/cbr-128-stereo-notag.mp3");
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

} // namespace

int main(int argc, char** argv)
{
    boost::system::error_code ec;
    const fs::path work = fs::temp_directory_path(ec) / fs::unique_path("parvello-gain-bench-%%%%%%%%");
    fs::create_directories(work, ec);
    if (ec) {
        std::fprintf(stderr, "no temporary folder\n");
        return 1;
    }
    constexpr double kFrameMs = 1152000.0 / 44100.0;
    std::string reference;
    if (argc > 1) {
        reference = argv[1];
    } else {
        reference = (work / "reference-60min-128k.mp3").string();
        if (!MakeFile(reference, static_cast<size_t>(3600000.0 / kFrameMs) + 1)) {
            std::fprintf(stderr, "cannot make the reference file\n");
            return 1;
        }
    }
    const double mb = static_cast<double>(fs::file_size(reference, ec)) / (1024.0 * 1024.0);
    std::printf("reference file: %s (%.1f MiB)\n", reference.c_str(), mb);

    const std::string working = (work / "working.mp3").string();
    const std::string copy = (work / "copy.mp3").string();
    fs::copy_file(reference, working, fs::copy_options::overwrite_existing, ec);

    auto t = Clock::now();
    fs::copy_file(working, copy, fs::copy_options::overwrite_existing, ec);
    const double copySeconds = Seconds(t);
    std::printf("plain copy (60 min):                     %8.3f s\n", copySeconds);

    MP3Gain gain;
    t = Clock::now();
    std::wstring message = gain.ApplyGain(Utf8ToWString(working), -3, false, nullptr);
    const double gainSeconds = Seconds(t);
    std::printf("constant gain -3 dB (60 min, with open): %8.3f s  (%.1fx the copy)%s\n", gainSeconds,
                gainSeconds / copySeconds, message.empty() ? "" : "  FAILED");

    // With the controller already open (as for a document's own file) the
    // time is the copy, the frame loop and the copy back alone.
    ControllerRegistry* registry = GetSplitApp()->GetRegistry();
    t = Clock::now();
    IFormatController* held = registry->Open(Utf8ToWString(working), nullptr);
    const double openSeconds = Seconds(t);
    t = Clock::now();
    message = gain.ApplyGain(Utf8ToWString(working), 3, false, nullptr);
    const double loopSeconds = Seconds(t);
    std::printf("registry open alone (scan + pre-decode): %8.3f s\n", openSeconds);
    std::printf("constant gain +3 dB, already open:       %8.3f s  (%.1fx the copy)%s\n", loopSeconds,
                loopSeconds / copySeconds, message.empty() ? "" : "  FAILED");
    if (held)
        registry->Release(held);

    const std::string part = (work / "part-6min.mp3").string();
    if (!CutFile(reference, part, static_cast<size_t>(360000.0 / kFrameMs))) {
        std::fprintf(stderr, "cannot cut the 6-minute part\n");
        return 1;
    }
    EffectsProcessor effects;
    t = Clock::now();
    const bool faded = effects.ApplyFades(Utf8ToWString(part), 10000, 10000);
    std::printf("fades 10 s in and out (6-minute part):   %8.3f s%s\n", Seconds(t), faded ? "" : "  FAILED");

    fs::remove_all(work, ec);
    return 0;
}
