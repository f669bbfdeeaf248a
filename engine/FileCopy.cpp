/*
 * Low-level file work on POSIX descriptors beneath the engine's copies and saves. Whole repeats a
 * read or write until all bytes are done, and the byte, positional and copy helpers build on it. A
 * replace goes one way: ReplacedFile picks the path to replace, CreateFileBeside makes a new file
 * in its folder, a caller's fill writes into it, and then RenameOver puts it in place or, for a
 * file that was read, ExchangeIfRead swaps the names and swaps back when what came out is not that
 * file. The exchange call and a hook run before it are process-wide values that tests can swap.
 */
#include "engine/FileCopy.h"

#include "engine/StringConv.h"
#include "engine/TempFile.h"

#include <boost/filesystem.hpp>

#include <cerrno>
#include <cstdio>
#include <fcntl.h>
#include <sys/stat.h>
#include <sys/types.h>
#include <unistd.h>
#include <vector>

namespace {

// Copies what is left of `in` to `out`; the bytes copied go to `copied`.
bool CopyDescriptor(int in, int out, off_t* copied)
{
    // One 1 MiB block is allocated per copy; reads go on from the input descriptor's current
    // position until it ends.
    std::vector<char> block(1 << 20);
    for (;;) {
        const ssize_t n = ::read(in, block.data(), block.size());
        // An interrupted read is tried again; any other error fails the copy, and 0 marks the end.
        if (n < 0 && errno == EINTR)
            continue;
        if (n < 0)
            return false;
        if (n == 0)
            return true;
        // Only blocks written in full are added to the count, so `copied` never includes a failed
        // block.
        if (!WriteAllBytes(out, block.data(), static_cast<size_t>(n)))
            return false;
        *copied += n;
    }
}

// Calls `step(done, left)` until `size` bytes are done, going on after short
// counts and interruptions; false on an error or when the file ends first.
template <typename Step>
bool Whole(size_t size, Step step)
{
    size_t done = 0;
    while (done < size) {
        // Each step gets the bytes done so far and the bytes left: for size 10, a short write of 4
        // makes the next step ask for 6 at offset 4.
        const ssize_t n = step(done, size - done);
        if (n < 0 && errno == EINTR)
            continue;
        // 0 stops the loop as a failure, since a read at the end or a write of nothing would
        // otherwise loop forever; a size of 0 returns true without any step.
        if (n <= 0)
            return false;
        done += static_cast<size_t>(n);
    }
    return true;
}

// Empty unless a test sets it; ExchangeIfRead calls it only when set.
BeforeExchangeHook g_BeforeExchange;

int ExchangeNames(const char* a, const char* b)
{
    // The two names swap in one step and both must exist; relative paths count from the current
    // folder.
    return ::renameat2(AT_FDCWD, a, AT_FDCWD, b, RENAME_EXCHANGE);
}

ExchangeCall g_Exchange = nullptr;

int Exchange(const std::string& a, const std::string& b)
{
    return (g_Exchange ? g_Exchange : ExchangeNames)(a.c_str(), b.c_str());
}

// Both descriptors are open on one file (device and inode).
bool IsSameOpenFile(int a, int b)
{
    struct stat first {};
    struct stat second {};
    // Both device and inode must match, since inode numbers repeat across file systems.
    return ::fstat(a, &first) == 0 && ::fstat(b, &second) == 0 && first.st_dev == second.st_dev
           && first.st_ino == second.st_ino;
}

} // namespace

BeforeExchangeHook SetBeforeExchangeHook(BeforeExchangeHook hook)
{
    // The old hook is handed back so a test can restore it by passing it in again.
    BeforeExchangeHook previous = std::move(g_BeforeExchange);
    g_BeforeExchange = std::move(hook);
    return previous;
}

ExchangeCall SetExchangeCall(ExchangeCall call)
{
    const ExchangeCall previous = g_Exchange;
    g_Exchange = call;
    return previous;
}

ReplaceOutcome ExchangeIfRead(const std::wstring& made, const std::wstring& target, const SourceIdentity& read)
{
    const std::string ours = ToPath(made).string();
    const std::string theirs = ToPath(target).string();
    // A path that converts to nothing cannot be handled; `made` is still removed, as every outcome
    // promises.
    if (ours.empty() || theirs.empty()) {
        RemoveFileQuietly(made);
        return ReplaceOutcome::kFailed;
    }
    // The check comes before anything changes; an unrecorded identity gives kFailed rather than
    // kNotTheFileRead.
    if (!read.IsEntry(target)) {
        RemoveFileQuietly(made);
        return read.IsRecorded() ? ReplaceOutcome::kNotTheFileRead : ReplaceOutcome::kFailed;
    }
    // The new file takes the mode of the one it replaces, as a write over
    // it would.
    struct stat status {};
    // stat follows links; only the permission and special bits (07777) are copied, and a failed
    // chmod is ignored.
    if (::stat(theirs.c_str(), &status) == 0)
        ::chmod(ours.c_str(), status.st_mode & 07777);
    if (g_BeforeExchange)
        g_BeforeExchange(target);
    if (Exchange(ours, theirs) != 0) {
        // Nothing moved. ENOENT: the path names nothing any more.
        const int error = errno;
        // errno was copied first because the removal makes calls of its own that may change it.
        RemoveFileQuietly(made);
        return error == ENOENT ? ReplaceOutcome::kNotTheFileRead : ReplaceOutcome::kFailed;
    }
    // What came out is now at our name: the file read, or whatever took
    // its path meanwhile.
    if (read.IsEntry(made)) {
        ::unlink(ours.c_str());
        // Our name now holds the file read, so unlinking it removes the old file while the new one
        // stands at the target.
        return ReplaceOutcome::kReplaced;
    }
    // Put it back. Should the exchange fail now, a plain rename still puts
    // it back (our new file is lost then, theirs never).
    if (Exchange(ours, theirs) == 0 || std::rename(ours.c_str(), theirs.c_str()) == 0)
        RemoveFileQuietly(made);
    // Once the names are back, our name holds the new file again and it is removed; if both the
    // exchange and the rename fail, it holds what came out and stays.
    return ReplaceOutcome::kNotTheFileRead;
}

ReplaceOutcome ReplaceReadFileThrough(const std::wstring& to, const SourceIdentity& read,
                                      const std::function<bool(int fd)>& fill,
                                      const std::function<void(int fd)>& replaced)
{
    // Without a recorded identity there is no file to compare against, so nothing is tried.
    if (to.empty() || !fill || !read.IsRecorded())
        return ReplaceOutcome::kFailed;
    // A link is resolved first, and the resolved file must still be the entry read; otherwise
    // kFailed when read.IsAt(to) holds, else kNotTheFileRead.
    const std::wstring target = ReplacedFile(to);
    if (target.empty() || !read.IsEntry(target))
        return read.IsAt(to) ? ReplaceOutcome::kFailed : ReplaceOutcome::kNotTheFileRead;
    std::wstring sibling;
    const int out = CreateFileBeside(target, &sibling);
    if (out < 0)
        return ReplaceOutcome::kFailed;
    // The new file starts empty (created exclusively), so the fill needs no truncation.
    bool ok = fill(out);
    // Opened while the name is still ours alone.
    int reader = -1;
    if (ok && replaced) {
        // The reader is opened by the new name before the exchange, and IsSameOpenFile confirms it
        // is the very file written, not something put at that name since.
        reader = ::open(ToPath(sibling).c_str(), O_RDONLY | O_CLOEXEC);
        ok = reader >= 0 && IsSameOpenFile(reader, out);
    }
    // close comes first in the expression so it always runs; a failed close fails the replace, as
    // the bytes may not have reached the file.
    ok = (::close(out) == 0) && ok;
    ReplaceOutcome outcome = ReplaceOutcome::kFailed;
    if (ok)
        outcome = ExchangeIfRead(sibling, target, read);
    else
        RemoveFileQuietly(sibling);
    // The callback hears the reader only once the new file stands at the path; the reader is
    // closed right after, so a callee that goes on reading needs a descriptor of its own.
    if (outcome == ReplaceOutcome::kReplaced && replaced)
        replaced(reader);
    if (reader >= 0)
        ::close(reader);
    return outcome;
}

ReplaceOutcome ReplaceReadFileWith(const std::wstring& from, const std::wstring& to, const SourceIdentity& read,
                                   const std::function<void(int fd)>& replaced)
{
    const std::string source = ToPath(from).string();
    if (source.empty())
        return ReplaceOutcome::kFailed;
    // The input is closed after the replace whatever its outcome.
    const int in = ::open(source.c_str(), O_RDONLY | O_CLOEXEC);
    if (in < 0)
        return ReplaceOutcome::kFailed;
    const ReplaceOutcome outcome = ReplaceReadFileThrough(
        to, read,
        [in](int out) {
            off_t copied = 0;
            // The count is not needed here: the new file beside the target starts empty.
            return CopyDescriptor(in, out, &copied);
        },
        replaced);
    ::close(in);
    return outcome;
}

bool ReplaceFileWith(const std::wstring& from, const std::wstring& to, const SourceIdentity& read)
{
    if (!read.IsRecorded())
        return ReplaceFileWith(from, to);
    return ReplaceReadFileWith(from, to, read) == ReplaceOutcome::kReplaced;
}

bool WriteAllBytes(int fd, const void* data, size_t size)
{
    const char* bytes = static_cast<const char*>(data);
    return Whole(size, [&](size_t done, size_t left) { return ::write(fd, bytes + done, left); });
}

bool ReadAllBytes(int fd, void* data, size_t size)
{
    char* bytes = static_cast<char*>(data);
    return Whole(size, [&](size_t done, size_t left) { return ::read(fd, bytes + done, left); });
}

bool WriteAllAt(int fd, const void* data, size_t size, int64_t at, PositionalWriteCall write)
{
    const char* bytes = static_cast<const char*>(data);
    return Whole(size, [&](size_t done, size_t left) {
        // The offset grows with the bytes done: at 100, after 30 bytes the next write goes to 130.
        const off_t offset = static_cast<off_t>(at + static_cast<int64_t>(done));
        return write ? write(fd, bytes + done, left, offset) : ::pwrite(fd, bytes + done, left, offset);
    });
}

bool ReadAllAt(int fd, void* data, size_t size, int64_t at)
{
    char* bytes = static_cast<char*>(data);
    return Whole(size, [&](size_t done, size_t left) {
        return ::pread(fd, bytes + done, left, static_cast<off_t>(at + static_cast<int64_t>(done)));
    });
}

bool CopyFileBytes(const std::wstring& from, const std::wstring& to, bool exclusive)
{
    const std::string source = ToPath(from).string();
    const std::string target = ToPath(to).string();
    if (source.empty() || target.empty())
        return false;
    const int in = ::open(source.c_str(), O_RDONLY | O_CLOEXEC);
    if (in < 0)
        return false;
    // Mode 0666 applies only to a new file, before the umask; no O_TRUNC, as the comment below
    // explains, and O_EXCL only when asked.
    const int out = ::open(target.c_str(), O_WRONLY | O_CREAT | O_CLOEXEC | (exclusive ? O_EXCL : 0), 0666);
    if (out < 0) {
        ::close(in);
        return false;
    }
    // Writing over the old bytes, rather than truncating first, spares the
    // file system freeing and allocating the same blocks again.
    off_t copied = 0;
    bool ok = CopyDescriptor(in, out, &copied);
    // The cut removes the tail of a longer old target: an old 5 MB file copied over with 3 MB is
    // cut to 3 MB; it runs only after a good copy.
    ok = ok && ::ftruncate(out, copied) == 0;
    // close comes first in the expression so it always runs, and its failure fails the copy.
    ok = (::close(out) == 0) && ok;
    ::close(in);
    return ok;
}

bool ReplaceFileWith(const std::wstring& from, const std::wstring& to)
{
    const std::string source = ToPath(from).string();
    if (source.empty())
        return false;
    const int in = ::open(source.c_str(), O_RDONLY | O_CLOEXEC);
    if (in < 0)
        return false;
    const bool ok = ReplaceFileThrough(to, [in](int out) {
        off_t copied = 0;
        return CopyDescriptor(in, out, &copied);
    });
    ::close(in);
    return ok;
}

std::wstring ReplacedFile(const std::wstring& to)
{
    namespace fs = boost::filesystem;
    if (to.empty())
        return {};
    boost::system::error_code ec;
    std::wstring target = to;
    // symlink_status does not follow the link, so this tells whether `to` itself is one; canonical
    // then resolves the whole chain, and an error, as for a link leading nowhere, gives empty.
    if (fs::is_symlink(fs::symlink_status(ToPath(to), ec))) {
        const fs::path resolved = fs::canonical(ToPath(to), ec);
        if (ec)
            return {};
        target = FromPath(resolved);
    }
    const fs::path replaced = ToPath(target);
    const fs::file_status status = fs::status(replaced, ec);
    // A missing target passes, as the rename will create it; an existing one must be a regular
    // file that access, by the real user id, finds writable.
    if (fs::exists(status) && (!fs::is_regular_file(status) || ::access(replaced.c_str(), W_OK) != 0))
        return {};
    return target;
}

int CreateFileBeside(const std::wstring& target, std::wstring* path)
{
    const boost::filesystem::path folder = ToPath(target).parent_path();
    // Names are random: a clash with a file already there is rare, and that
    // file is never ours to open.
    for (int attempt = 0; attempt < 8; ++attempt) {
        // Up to 8 names are tried; only a name that already exists leads to another try.
        const std::wstring name = MakeUniqueName(L"KD%%%%%%%%.tmp");
        if (name.empty())
            return -1;
        const boost::filesystem::path made = folder / ToPath(name);
        // O_EXCL never opens a file that already stands at the name.
        const int fd = ::open(made.c_str(), O_RDWR | O_CREAT | O_EXCL | O_CLOEXEC, 0666);
        if (fd >= 0) {
            *path = FromPath(made);
            return fd;
        }
        if (errno != EEXIST)
            return -1;
    }
    return -1;
}

bool RenameOver(const std::wstring& made, const std::wstring& target)
{
    namespace fs = boost::filesystem;
    boost::system::error_code ec;
    // The new file takes the old one's mode, as a write over it would.
    const fs::file_status status = fs::status(ToPath(target), ec);
    // Only a regular target lends its mode, and a failed permissions call is ignored; the rename
    // below sets `ec` again, so its result alone decides.
    if (!ec && fs::is_regular_file(status))
        fs::permissions(ToPath(made), status.permissions(), ec);
    // Made beside the target, the new file is renamed within one folder, which replaces the entry
    // in one step.
    fs::rename(ToPath(made), ToPath(target), ec);
    return !ec;
}

bool ReplaceFileThrough(const std::wstring& to, const std::function<bool(int fd)>& fill)
{
    if (to.empty() || !fill)
        return false;
    const std::wstring target = ReplacedFile(to);
    if (target.empty())
        return false;
    std::wstring sibling;
    const int out = CreateFileBeside(target, &sibling);
    if (out < 0)
        return false;
    bool ok = fill(out);
    ok = (::close(out) == 0) && ok;
    // The rename runs only after both the fill and the close succeeded; otherwise the new file is
    // removed and the target stays as it was.
    ok = ok && RenameOver(sibling, target);
    if (!ok)
        RemoveFileQuietly(sibling);
    return ok;
}

void RemoveFileQuietly(const std::wstring& path)
{
    namespace fs = boost::filesystem;
    if (path.empty())
        return;
    boost::system::error_code ec;
    // symlink_status does not follow links, so a link itself is removed rather than its file; a
    // folder or a status error leaves everything as it is.
    const fs::file_status status = fs::symlink_status(ToPath(path), ec);
    if (ec || !fs::exists(status) || fs::is_directory(status))
        return;
    fs::remove(ToPath(path), ec);
}

bool FileExists(const std::wstring& path)
{
    boost::system::error_code ec;
    // exists follows links, so a link leading nowhere gives false.
    return !path.empty() && boost::filesystem::exists(ToPath(path), ec);
}

bool IsRegularFile(const std::wstring& path)
{
    boost::system::error_code ec;
    return !path.empty() && boost::filesystem::is_regular_file(ToPath(path), ec);
}

int OpenRegularFile(const std::wstring& path, int flags, int64_t* size)
{
    // O_NONBLOCK makes the open of a FIFO return at once; the fstat then checks what was actually
    // opened, not what stood at the path before.
    const int fd = ::open(ToPath(path).c_str(), flags | O_CLOEXEC | O_NONBLOCK);
    if (fd < 0)
        return -1;
    struct stat status {};
    if (::fstat(fd, &status) != 0 || !S_ISREG(status.st_mode) || status.st_size < 0) {
        ::close(fd);
        return -1;
    }
    *size = static_cast<int64_t>(status.st_size);
    return fd;
}

int OpenSourceFile(const std::wstring& path)
{
    // The path is checked first so that a device or FIFO is never opened; the descriptor is
    // checked again after the open.
    if (!IsRegularFile(path))
        return -1;
    int64_t size = 0;
    return OpenRegularFile(path, O_RDONLY, &size);
}

bool IsSameFile(const std::wstring& a, const std::wstring& b)
{
    namespace fs = boost::filesystem;
    if (a.empty() || b.empty())
        return false;
    // Equal texts match at once, even when no file stands there.
    if (a == b)
        return true;
    boost::system::error_code ec;
    // An error, such as a missing file, gives false.
    return fs::equivalent(ToPath(a), ToPath(b), ec) && !ec;
}

bool IsFileOnDescriptor(const std::wstring& path, int fd)
{
    struct stat atPath {};
    struct stat open {};
    // stat follows links at the path, so a link to the open file matches.
    return fd >= 0 && !path.empty() && ::stat(ToPath(path).c_str(), &atPath) == 0 && ::fstat(fd, &open) == 0
           && atPath.st_dev == open.st_dev && atPath.st_ino == open.st_ino;
}
