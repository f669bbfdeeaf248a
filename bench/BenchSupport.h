#pragma once

// What the benchmarks share: a clock, the committed fixtures, and the plain
// read/write copy they measure against.

#include <chrono>
#include <fstream>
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
