// Saving an hour-long 128 kbit/s MP3 as 10 parts through the engine, tags
// on and no fades, against a plain read/write copy of the same bytes.
// Prints the times and their ratio; the target is a ratio within 3.

#include "engine/AudioFile.h"
#include "engine/SplitApp.h"
#include "engine/SplitFragment.h"
#include "engine/StringConv.h"
#include "engine/adapters/Id3File.h"

#include <boost/filesystem.hpp>

#include <algorithm>
#include <chrono>
#include <cstdio>
#include <fstream>
#include <string>
#include <vector>

namespace fs = boost::filesystem;

namespace {

using Clock = std::chrono::steady_clock;

double Seconds(Clock::time_point from)
{
    return std::chrono::duration<double>(Clock::now() - from).count();
}

// MPEG-1 Layer III, 128 kbit/s, 44.1 kHz, joint stereo: 417 or 418 bytes,
// padded as an encoder pads them. Silent frames: zero side information.
bool WriteHour(const std::string& path, int frames)
{
    std::ofstream out(path, std::ios::binary | std::ios::trunc);
    std::vector<char> frame(418, 0);
    long long remainder = 0;
    for (int i = 0; i < frames; ++i) {
        // 144 * 128000 / 44100 = 417.959...: pad when the fraction carries.
        remainder += 144LL * 128000 % 44100;
        const bool padded = remainder >= 44100;
        if (padded)
            remainder -= 44100;
        frame[0] = static_cast<char>(0xFF);
        frame[1] = static_cast<char>(0xFB);
        frame[2] = static_cast<char>(0x90 | (padded ? 0x02 : 0x00));
        frame[3] = static_cast<char>(0x44);
        out.write(frame.data(), padded ? 418 : 417);
    }
    out.close();
    return static_cast<bool>(out);
}

bool PlainCopy(const std::string& from, const std::string& to)
{
    std::ifstream in(from, std::ios::binary);
    std::ofstream out(to, std::ios::binary | std::ios::trunc);
    std::vector<char> buffer(1 << 20);
    while (in) {
        in.read(buffer.data(), static_cast<std::streamsize>(buffer.size()));
        out.write(buffer.data(), in.gcount());
    }
    out.close();
    return static_cast<bool>(out) && !in.bad();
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

    double copyTime = 1e9;
    double saveTime = 1e9;
    bool ok = true;
    for (int round = 0; round < 3 && ok; ++round) {
        t = Clock::now();
        ok = PlainCopy(source, (folder / "copy.mp3").string());
        copyTime = std::min(copyTime, Seconds(t));
        fs::remove(folder / "copy.mp3");

        t = Clock::now();
        for (int i = 0; i < 10 && ok; ++i) {
            SplitFragment part;
            part.m_nStart = duration / 10 * i;
            part.m_nLength = i == 9 ? duration - part.m_nStart : duration / 10;
            part.m_sTitle = L"Part " + std::to_wstring(i + 1);
            part.m_sPerformer = L"Bench";
            const std::string out = (folder / ("part-" + std::to_string(i + 1) + ".mp3")).string();
            ok = GetSplitApp()->SaveFragment(doc, part, Utf8ToWString(out), nullptr);
        }
        saveTime = std::min(saveTime, Seconds(t));
        for (int i = 0; i < 10; ++i)
            fs::remove(folder / ("part-" + std::to_string(i + 1) + ".mp3"));
    }
    GetSplitApp()->CloseFile(doc);
    boost::system::error_code ec;
    fs::remove_all(folder, ec);
    if (!ok) {
        std::fprintf(stderr, "a save failed\n");
        return 1;
    }

    std::printf("source: %d frames, %.1f MiB, %d ms (open and pre-decode %.2f s)\n", frames, megabytes, duration,
                openTime);
    std::printf("plain copy:       %.3f s (%.0f MiB/s)\n", copyTime, megabytes / copyTime);
    std::printf("10 parts, tagged: %.3f s (%.0f MiB/s)\n", saveTime, megabytes / saveTime);
    std::printf("ratio: %.2f (target: within 3)\n", saveTime / copyTime);
    return 0;
}
