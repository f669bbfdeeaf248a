// Joining ten tagged parts of an hour-long 128 kbit/s MP3 back into one
// file through the engine, against a plain concatenation of the part files.
// Checks, frame by frame, that the joined audio frames are the source's byte
// for byte and prints both times, their ratio and the peak resident memory
// up to the end of the join.
//
// Usage: JoinBench [minutes]

#include "bench/BenchSupport.h"
#include "engine/AudioFile.h"
#include "engine/SplitApp.h"
#include "engine/SplitFragment.h"
#include "engine/StringConv.h"
#include "engine/adapters/Id3File.h"

#include <boost/filesystem.hpp>

#include <sys/resource.h>

#include <algorithm>
#include <cstdlib>
#include <chrono>
#include <cstdio>
#include <fstream>
#include <string>
#include <vector>

namespace fs = boost::filesystem;

namespace {

using Bytes = std::vector<unsigned char>;

// MPEG-1 Layer III, 128 kbit/s, 44.1 kHz, joint stereo, padded as an
// encoder pads; each frame's first body byte carries its number, so that a
// frame out of place shows.
bool WriteHour(const std::string& path, int frames)
{
    std::ofstream out(path, std::ios::binary | std::ios::trunc);
    std::vector<char> frame(418, 0);
    long long remainder = 0;
    for (int i = 0; i < frames; ++i) {
        remainder += 144LL * 128000 % 44100;
        const bool padded = remainder >= 44100;
        if (padded)
            remainder -= 44100;
        frame[0] = static_cast<char>(0xFF);
        frame[1] = static_cast<char>(0xFB);
        frame[2] = static_cast<char>(0x90 | (padded ? 0x02 : 0x00));
        frame[3] = static_cast<char>(0x44);
        frame[40] = static_cast<char>(i);
        out.write(frame.data(), padded ? 418 : 417);
    }
    out.close();
    return static_cast<bool>(out);
}

// Reads the frames of a file of the frames above one by one: after any
// ID3v2 tag, up to the first bytes that are not such a frame (an ID3v1 tag).
class FrameReader {
public:
    explicit FrameReader(const std::string& path) : m_In(path, std::ios::binary)
    {
        unsigned char head[10] = {};
        m_In.read(reinterpret_cast<char*>(head), sizeof(head));
        size_t skip = 0;
        if (m_In.gcount() == 10 && head[0] == 'I' && head[1] == 'D' && head[2] == '3')
            skip = 10 + ((size_t(head[6]) << 21) | (size_t(head[7]) << 14) | (size_t(head[8]) << 7) | head[9]);
        m_In.clear();
        m_In.seekg(static_cast<std::streamoff>(skip));
    }

    // The next frame, or false at the end of the frames.
    bool Next(Bytes* frame)
    {
        frame->resize(4);
        m_In.read(reinterpret_cast<char*>(frame->data()), 4);
        if (m_In.gcount() != 4 || (*frame)[0] != 0xFF || (*frame)[1] != 0xFB || ((*frame)[2] & 0xF0) != 0x90)
            return false;
        frame->resize(((*frame)[2] & 0x02) ? 418 : 417);
        m_In.read(reinterpret_cast<char*>(frame->data()) + 4, static_cast<std::streamsize>(frame->size() - 4));
        return m_In.gcount() == static_cast<std::streamsize>(frame->size() - 4);
    }

private:
    std::ifstream m_In;
};

// Both files hold the same frames; their byte count goes to `bytes`.
bool SameFrames(const std::string& a, const std::string& b, size_t* bytes)
{
    FrameReader x(a);
    FrameReader y(b);
    Bytes p;
    Bytes q;
    *bytes = 0;
    for (;;) {
        const bool more = x.Next(&p);
        if (more != y.Next(&q))
            return false;
        if (!more)
            return true;
        if (p != q)
            return false;
        *bytes += p.size();
    }
}

bool Concatenate(const std::vector<std::string>& parts, const std::string& to)
{
    std::ofstream out(to, std::ios::binary | std::ios::trunc);
    std::vector<char> buffer(1 << 20);
    for (const std::string& part : parts) {
        std::ifstream in(part, std::ios::binary);
        while (in) {
            in.read(buffer.data(), static_cast<std::streamsize>(buffer.size()));
            out.write(buffer.data(), in.gcount());
        }
    }
    out.close();
    return static_cast<bool>(out);
}

long PeakRssKiB()
{
    rusage usage{};
    getrusage(RUSAGE_SELF, &usage);
    return usage.ru_maxrss;
}

// A size line of /proc/self/status ("VmHWM", the resident set's high-water
// mark since the last ResetPeakRss, or "VmRSS", the resident set now) in
// KiB; -1 when it cannot be read (Linux only).
long StatusKiB(const std::string& key)
{
    std::ifstream status("/proc/self/status");
    std::string line;
    while (std::getline(status, line))
        if (line.rfind(key + ":", 0) == 0)
            return std::atol(line.c_str() + key.size() + 1);
    return -1;
}

// Starts the high-water mark afresh from the resident set now.
bool ResetPeakRss()
{
    std::ofstream refs("/proc/self/clear_refs");
    refs << "5";
    refs.close();
    return static_cast<bool>(refs);
}

} // namespace

int main(int argc, char** argv)
{
    const double minutes = argc > 1 ? std::atof(argv[1]) : 60.0;
    const fs::path folder = fs::temp_directory_path() / fs::unique_path("parvello-bench-%%%%%%%%");
    fs::create_directories(folder);
    ID3_SetTempFolder(Utf8ToWString(folder.string()));
    auto fail = [&](const char* what) {
        std::fprintf(stderr, "%s\n", what);
        boost::system::error_code ec;
        fs::remove_all(folder, ec);
        return 1;
    };
    const std::string source = (folder / "hour.mp3").string();
    const int frames = static_cast<int>(minutes * 60 * 1000 / (1152000.0 / 44100)) + 1;
    if (!WriteHour(source, frames))
        return fail("cannot write the source");

    AudioFile* whole = GetSplitApp()->OpenFile(Utf8ToWString(source), nullptr);
    if (!whole)
        return fail("cannot open the source");
    const int duration = static_cast<int>(whole->GetInfo()->m_nDuration);
    std::vector<std::string> parts;
    for (int i = 0; i < 10; ++i) {
        SplitFragment part;
        part.m_nStart = duration / 10 * i;
        part.m_nLength = i == 9 ? duration - part.m_nStart : duration / 10;
        part.m_sTitle = L"Part " + std::to_wstring(i + 1);
        part.m_sPerformer = L"Bench";
        parts.push_back((folder / ("part-" + std::to_string(i + 1) + ".mp3")).string());
        if (!GetSplitApp()->SaveFragment(whole, part, Utf8ToWString(parts.back()), nullptr))
            return fail("a part was not saved");
    }
    GetSplitApp()->CloseFile(whole);

    Clock::time_point t = Clock::now();
    std::vector<AudioFile*> documents;
    for (const std::string& part : parts) {
        documents.push_back(GetSplitApp()->OpenFile(Utf8ToWString(part), nullptr));
        if (!documents.back())
            return fail("a part does not open");
    }
    const double openTime = Seconds(t);

    const std::string joined = (folder / "joined.mp3").string();
    // What the join itself holds: the high-water mark over the resident set
    // the open documents already have.
    const long beforeJoin = StatusKiB("VmRSS");
    const bool reset = ResetPeakRss();
    t = Clock::now();
    const bool ok = GetSplitApp()->Join(documents, Utf8ToWString(joined), nullptr);
    const double joinTime = Seconds(t);
    const long joinPeak = reset ? StatusKiB("VmHWM") : -1;
    for (AudioFile* document : documents)
        GetSplitApp()->CloseFile(document);
    if (!ok)
        return fail("the join failed");

    t = Clock::now();
    if (!Concatenate(parts, (folder / "concatenated.mp3").string()))
        return fail("the concatenation failed");
    const double catTime = Seconds(t);

    const long joinRss = PeakRssKiB();
    size_t bytes = 0;
    const bool same = SameFrames(source, joined, &bytes);
    boost::system::error_code ec;
    fs::remove_all(folder, ec);

    std::printf("source: %d frames, %d ms; opening the 10 parts: %.2f s\n", frames, duration, openTime);
    std::printf("join of 10 tagged parts: %.3f s\n", joinTime);
    std::printf("plain concatenation:     %.3f s\n", catTime);
    std::printf("ratio: %.2f\n", joinTime / catTime);
    std::printf("joined frames equal the source's: %s (%zu bytes)\n", same ? "yes" : "NO", bytes);
    std::printf("peak RSS through the join: %.1f MiB (target: at most 64 MiB, flat in the length); "
                "whole run %.1f MiB\n",
                joinRss / 1024.0, PeakRssKiB() / 1024.0);
    if (joinPeak >= 0 && beforeJoin >= 0)
        std::printf("the join alone: %.1f MiB above the %.1f MiB the open documents hold\n",
                    (joinPeak - beforeJoin) / 1024.0, beforeJoin / 1024.0);
    return same ? 0 : 1;
}
