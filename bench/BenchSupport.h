#pragma once

// What the benchmarks share: a clock, the committed fixtures, long MP3 files
// made from them, and the plain read/write copy they measure against.

#include "engine/StringConv.h"
#include "engine/formats/mp3/Mp3Controller.h"

#include <chrono>
#include <fstream>
#include <iterator>
#include <string>
#include <vector>

using Clock = std::chrono::steady_clock;

inline double Seconds(Clock::time_point since)
{
    return std::chrono::duration<double>(Clock::now() - since).count();
}

inline std::string FixtureFile(const std::string& name)
{
    return std::string(PARVELLO_FIXTURES) + "/" + name;
}

// The file through a 1 MiB buffer, as a program without the kernel's copy
// would copy it.
inline bool PlainCopy(const std::string& from, const std::string& to)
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

// Writes the source's audio frames (no tag, no VBR header frame) again and
// again until the file lasts `minutes`. Lame's first frame starts its main
// data in itself, so every repetition decodes cleanly. The frame duration
// and the count written go to `msPerFrame` and `frames` when given.
inline bool MakeLongFile(const std::string& source, double minutes, const std::string& target,
                         double* msPerFrame = nullptr, int* frames = nullptr)
{
    Mp3Controller probe;
    if (!probe.Open(Utf8ToWString(source), false, nullptr))
        return false;
    CMP3Info* info = probe.GetScanner();
    const int count = info->GetFrameCount();
    if (count < 2)
        return false;
    std::ifstream in(source, std::ios::binary);
    std::vector<char> bytes((std::istreambuf_iterator<char>(in)), std::istreambuf_iterator<char>());
    // Every frame but the last, whose end the table does not know.
    const int begin = info->GetFrameOffset(0);
    const int end = info->GetFrameOffset(count - 1);
    const double msf = probe.GetFileInfo()->m_dFrameDuration;
    const int wanted = static_cast<int>(minutes * 60000.0 / msf);
    const int repeats = (wanted + count - 2) / (count - 1);
    std::ofstream out(target, std::ios::binary | std::ios::trunc);
    for (int r = 0; r < repeats && out; ++r)
        out.write(bytes.data() + begin, end - begin);
    if (msPerFrame)
        *msPerFrame = msf;
    if (frames)
        *frames = repeats * (count - 1);
    return static_cast<bool>(out.flush());
}
