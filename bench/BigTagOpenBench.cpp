// Opening an MP3 behind a very large ID3v2 tag (a 100 MB picture, by
// default) against opening the same audio without it plus one plain read of
// the tag's bytes. The open should not grow with the tag beyond that read:
// the printed ratio should stay within 2.
//
// Builds a 10-minute file (by default) by repeating the audio frames of a
// committed fixture, then the same audio behind the tag; both open with
// pre-decoding, as the window opens a file. Each figure is the best of the runs.
//
// Usage: BigTagOpenBench [tag MB] [minutes] [runs]

#include "bench/BenchSupport.h"
#include "engine/StringConv.h"
#include "engine/adapters/Id3File.h"
#include "engine/formats/mp3/CMP3Info.h"
#include "engine/formats/mp3/Mp3Controller.h"

#include <boost/filesystem.hpp>

#include <algorithm>
#include <chrono>
#include <cstdio>
#include <cstdlib>
#include <fstream>
#include <iterator>
#include <string>
#include <vector>

namespace {

std::string Fixture()
{
    return FixtureFile("cbr-128-stereo.mp3");
}

// The fixture's audio frames (no tag), repeated until they last `minutes`.
bool WriteAudio(std::ofstream& out, double minutes)
{
    Mp3Controller probe;
    if (!probe.Open(Utf8ToWString(Fixture()), false, nullptr))
        return false;
    CMP3Info* info = probe.GetScanner();
    const int count = info->GetFrameCount();
    if (count < 2)
        return false;
    std::ifstream in(Fixture(), std::ios::binary);
    std::vector<char> bytes((std::istreambuf_iterator<char>(in)), std::istreambuf_iterator<char>());
    const int begin = info->GetFrameOffset(0);
    const int end = info->GetFrameOffset(count - 1);
    const int wanted = static_cast<int>(minutes * 60000.0 / probe.GetFileInfo()->m_dFrameDuration);
    const int repeats = (wanted + count - 2) / (count - 1);
    for (int r = 0; r < repeats && out; ++r)
        out.write(bytes.data() + begin, end - begin);
    return static_cast<bool>(out);
}

void Put32(std::ofstream& out, uint32_t v, bool syncSafe)
{
    const int shift = syncSafe ? 7 : 8;
    const uint32_t mask = syncSafe ? 0x7F : 0xFF;
    for (int i = 3; i >= 0; --i)
        out.put(static_cast<char>((v >> (shift * i)) & mask));
}

// An ID3v2.3 tag of about `bytes`: a title and one picture frame.
bool WriteTag(std::ofstream& out, size_t bytes)
{
    const std::string title = std::string(1, '\0') + "Big picture";
    const std::string pictureHead = std::string(1, '\0') + "image/jpeg" + '\0' + '\3' + '\0';
    const size_t picture = bytes - 30 - title.size() - pictureHead.size();
    const size_t body = 20 + title.size() + pictureHead.size() + picture;
    out.write("ID3\3\0\0", 6);
    Put32(out, static_cast<uint32_t>(body), true);
    out.write("TIT2", 4);
    Put32(out, static_cast<uint32_t>(title.size()), false);
    out.write("\0\0", 2);
    out << title;
    out.write("APIC", 4);
    Put32(out, static_cast<uint32_t>(pictureHead.size() + picture), false);
    out.write("\0\0", 2);
    out << pictureHead;
    std::vector<char> block(1 << 20, '\x5A');
    for (size_t left = picture; left > 0 && out;) {
        const size_t n = std::min(left, block.size());
        out.write(block.data(), static_cast<std::streamsize>(n));
        left -= n;
    }
    return static_cast<bool>(out);
}

double TimeOpen(const std::string& path, int runs, std::wstring* title)
{
    double best = 1e9;
    for (int i = 0; i < runs; ++i) {
        Mp3Controller c;
        const Clock::time_point t = Clock::now();
        if (!c.Open(Utf8ToWString(path), true, nullptr))
            return -1.0;
        best = std::min(best, Seconds(t));
        *title = c.GetFileInfo()->m_sTitle;
    }
    return best;
}

double TimeRead(const std::string& path, size_t bytes, int runs)
{
    double best = 1e9;
    std::vector<char> block(1 << 20);
    for (int i = 0; i < runs; ++i) {
        const Clock::time_point t = Clock::now();
        std::ifstream in(path, std::ios::binary);
        size_t total = 0;
        while (total < bytes && in.read(block.data(), static_cast<std::streamsize>(block.size())))
            total += static_cast<size_t>(in.gcount());
        best = std::min(best, Seconds(t));
    }
    return best;
}

} // namespace

int main(int argc, char** argv)
{
    const double tagMb = argc > 1 ? std::atof(argv[1]) : 100.0;
    const double minutes = argc > 2 ? std::atof(argv[2]) : 10.0;
    const int runs = argc > 3 ? std::max(1, std::atoi(argv[3])) : 3;
    const size_t tagBytes = static_cast<size_t>(tagMb * 1e6);

    boost::system::error_code ec;
    const boost::filesystem::path dir = boost::filesystem::temp_directory_path()
                                        / boost::filesystem::unique_path("bigtag-%%%%%%%%");
    boost::filesystem::create_directories(dir, ec);
    ID3_SetTempFolder(Utf8ToWString(dir.string()));
    const std::string plain = (dir / "plain.mp3").string();
    const std::string tagged = (dir / "tagged.mp3").string();
    bool made = false;
    {
        std::ofstream a(plain, std::ios::binary | std::ios::trunc);
        std::ofstream b(tagged, std::ios::binary | std::ios::trunc);
        made = WriteAudio(a, minutes) && WriteTag(b, tagBytes) && WriteAudio(b, minutes);
    }
    if (!made || tagBytes < 1000) {
        std::fprintf(stderr, "could not write the files in %s\n", dir.string().c_str());
        boost::filesystem::remove_all(dir, ec);
        return 1;
    }

    std::wstring title;
    const double open = TimeOpen(plain, runs, &title);
    const double read = TimeRead(tagged, tagBytes, runs);
    const double big = TimeOpen(tagged, runs, &title);
    boost::filesystem::remove_all(dir, ec);
    if (open < 0 || big < 0 || title != L"Big picture") {
        std::fprintf(stderr, "an open failed or lost the title\n");
        return 1;
    }
    std::printf("audio: %.1f min; tag: %.0f MB\n", minutes, tagMb);
    std::printf("open without the tag: %.3f s; one read of the tag: %.3f s\n", open, read);
    std::printf("open behind the tag:  %.3f s\n", big);
    std::printf("ratio: %.2f (target: within 2)\n", big / (open + read));
    return 0;
}
