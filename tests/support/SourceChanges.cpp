/*
 * Carries out each SourceChange on a real file with plain POSIX calls, the way another program
 * would. An overwrite writes Noise of the old size through the existing inode. A replacement
 * writes the same kind of noise to a new file and renames it over the path. Truncation, deletion
 * and renaming are single calls, and every failure comes back as false.
 */
#include "tests/support/SourceChanges.h"

#include <cstdio>
#include <fcntl.h>
#include <sys/stat.h>
#include <unistd.h>
#include <vector>

namespace {

// Loops because write may take fewer bytes than asked; a zero or negative return gives false, and
// an empty vector succeeds without a call.
bool WriteAll(int fd, const std::vector<unsigned char>& bytes)
{
    size_t done = 0;
    while (done < bytes.size()) {
        const ssize_t n = ::write(fd, bytes.data() + done, bytes.size() - done);
        if (n <= 0)
            return false;
        done += static_cast<size_t>(n);
    }
    return true;
}

// Bytes that hold no MPEG frame sync and no RIFF header.
std::vector<unsigned char> Noise(size_t size)
{
    // The fixed seed gives the same bytes on every run; the 0x7F mask keeps each byte at or below
    // 0x7F, so no 0xFF byte appears.
    std::vector<unsigned char> bytes(size);
    unsigned state = 12345;
    for (unsigned char& b : bytes) {
        state = state * 1103515245u + 12345u;
        b = static_cast<unsigned char>((state >> 16) & 0x7F);
    }
    return bytes;
}

bool Overwrite(const std::string& path)
{
    struct stat st {};
    if (::stat(path.c_str(), &st) != 0)
        return false;
    // No O_TRUNC and no O_CREAT: the path must already exist, and its inode and size stay as they
    // were.
    const int fd = ::open(path.c_str(), O_WRONLY);
    if (fd < 0)
        return false;
    bool ok = WriteAll(fd, Noise(static_cast<size_t>(st.st_size)));
    struct timespec times[2] = {st.st_atim, st.st_mtim};
    times[1].tv_sec += 1;
    // futimens runs before ok is tested, so the times are set even after a failed write, and close
    // runs whatever happened before it.
    ok = ::futimens(fd, times) == 0 && ok;
    return ::close(fd) == 0 && ok;
}

bool Replace(const std::string& path)
{
    struct stat st {};
    if (::stat(path.c_str(), &st) != 0)
        return false;
    // A leftover file of this name is emptied by O_TRUNC; the rename then swaps the directory
    // entry, while a descriptor on the old inode keeps the old bytes.
    const std::string other = path + ".new";
    const int fd = ::open(other.c_str(), O_WRONLY | O_CREAT | O_TRUNC, 0644);
    if (fd < 0)
        return false;
    const bool ok = WriteAll(fd, Noise(static_cast<size_t>(st.st_size)));
    return ::close(fd) == 0 && ok && std::rename(other.c_str(), path.c_str()) == 0;
}

} // namespace

const char* SourceChangeName(SourceChange change)
{
    switch (change) {
    case SourceChange::OverwrittenInPlace: return "overwritten in place";
    case SourceChange::Truncated: return "truncated";
    case SourceChange::Deleted: return "deleted";
    case SourceChange::Renamed: return "renamed";
    case SourceChange::Replaced: return "replaced";
    }
    return "?";
}

bool ChangesOpenBytes(SourceChange change)
{
    return change == SourceChange::OverwrittenInPlace || change == SourceChange::Truncated;
}

bool ApplySourceChange(const std::string& path, SourceChange change)
{
    switch (change) {
    case SourceChange::OverwrittenInPlace: return Overwrite(path);
    case SourceChange::Truncated: {
        struct stat st {};
        // Integer halving: a 5-byte file becomes 2 bytes, and a 1-byte file becomes empty.
        return ::stat(path.c_str(), &st) == 0 && ::truncate(path.c_str(), st.st_size / 2) == 0;
    }
    case SourceChange::Deleted: return ::unlink(path.c_str()) == 0;
    case SourceChange::Renamed: return std::rename(path.c_str(), (path + ".moved").c_str()) == 0;
    case SourceChange::Replaced: return Replace(path);
    }
    return false;
}
