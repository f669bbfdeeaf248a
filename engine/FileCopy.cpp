#include "engine/FileCopy.h"

#include "engine/StringConv.h"
#include "engine/TempFile.h"

#include <boost/filesystem.hpp>

#include <cerrno>
#include <fcntl.h>
#include <sys/types.h>
#include <unistd.h>
#include <vector>

namespace {

bool WriteAll(int fd, const char* data, size_t size)
{
    while (size > 0) {
        const ssize_t n = ::write(fd, data, size);
        if (n < 0 && errno == EINTR)
            continue;
        if (n <= 0)
            return false;
        data += n;
        size -= static_cast<size_t>(n);
    }
    return true;
}

} // namespace

bool CopyFileBytes(const std::wstring& from, const std::wstring& to, bool exclusive)
{
    const std::string source = ToPath(from).string();
    const std::string target = ToPath(to).string();
    if (source.empty() || target.empty())
        return false;
    const int in = ::open(source.c_str(), O_RDONLY | O_CLOEXEC);
    if (in < 0)
        return false;
    const int out = ::open(target.c_str(), O_WRONLY | O_CREAT | O_CLOEXEC | (exclusive ? O_EXCL : 0), 0666);
    if (out < 0) {
        ::close(in);
        return false;
    }
    // Writing over the old bytes, rather than truncating first, spares the
    // file system freeing and allocating the same blocks again.
    std::vector<char> block(1 << 20);
    off_t copied = 0;
    bool ok = true;
    for (;;) {
        const ssize_t n = ::read(in, block.data(), block.size());
        if (n < 0 && errno == EINTR)
            continue;
        if (n < 0) {
            ok = false;
            break;
        }
        if (n == 0)
            break;
        if (!WriteAll(out, block.data(), static_cast<size_t>(n))) {
            ok = false;
            break;
        }
        copied += n;
    }
    ok = ok && ::ftruncate(out, copied) == 0;
    ok = (::close(out) == 0) && ok;
    ::close(in);
    return ok;
}

bool ReplaceFileWith(const std::wstring& from, const std::wstring& to)
{
    namespace fs = boost::filesystem;
    const std::wstring suffix = MakeUniqueName(L".KD%%%%%%%%.tmp");
    if (to.empty() || suffix.empty())
        return false;
    const std::wstring sibling = to + suffix;
    boost::system::error_code ec;
    if (fs::exists(fs::symlink_status(ToPath(sibling), ec)))
        return false; // not ours
    bool ok = CopyFileBytes(from, sibling, true);
    if (ok) {
        // The new file takes the old one's mode, as a write over it would.
        const fs::file_status status = fs::status(ToPath(to), ec);
        if (!ec && fs::exists(status))
            fs::permissions(ToPath(sibling), status.permissions(), ec);
        fs::rename(ToPath(sibling), ToPath(to), ec);
        ok = !ec;
    }
    if (!ok)
        fs::remove(ToPath(sibling), ec);
    return ok;
}

void RemoveFileQuietly(const std::wstring& path)
{
    namespace fs = boost::filesystem;
    if (path.empty())
        return;
    boost::system::error_code ec;
    const fs::file_status status = fs::symlink_status(ToPath(path), ec);
    if (ec || !fs::exists(status) || fs::is_directory(status))
        return;
    fs::remove(ToPath(path), ec);
}
