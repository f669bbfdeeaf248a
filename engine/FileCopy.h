#pragma once

#include <cstddef>
#include <cstdint>
#include <sys/types.h>
#include <functional>
#include <string>

// Copies the bytes of one file into another, in 1 MiB blocks, every read and
// write checked. An existing target is written over in place and cut to the
// copied length (it keeps its inode, owner and mode); a missing one is
// created, with `exclusive` only when it does not exist yet. False on any
// error; the target may then hold part of the copy.
bool CopyFileBytes(const std::wstring& from, const std::wstring& to, bool exclusive = false);

// Puts a copy of `from` in place of `to` without ever leaving `to` half
// written: the bytes go to a new file beside the target, which takes the
// target's mode and is then renamed over it. A link is followed, so it keeps
// pointing at its file; only a regular file is replaced (never a folder, a
// device or a FIFO). False on any error; `to` is then as it was.
bool ReplaceFileWith(const std::wstring& from, const std::wstring& to);

// The same replace for bytes made on the fly: `fill` gets the descriptor of
// the new file beside the target, open for writing, and writes the target's
// new bytes into it. Nothing is renamed unless `fill` returns true and the
// file closes without error; on any failure the new file is removed and `to`
// is as it was.
bool ReplaceFileThrough(const std::wstring& to, const std::function<bool(int fd)>& fill);

// The file that a replace of `to` renames its new bytes over: `to` itself,
// or the file a link at `to` leads to, so that the link keeps pointing at
// its file. Empty when a link leads nowhere, and when what stands there is
// no regular file or one that could not be written over (a rename would
// replace a folder's entry whatever the file's own permissions say).
std::wstring ReplacedFile(const std::wstring& to);

// A new, empty file in the folder of `target`, named from the model
// "KD%%%%%%%%.tmp" (a short name, so that it fits wherever the target's name
// does) and created exclusively; open for writing and reading on the
// returned descriptor, its path through `path`. -1 when none can be made.
int CreateFileBeside(const std::wstring& target, std::wstring* path);

// Renames the finished file `made` over `target` (both in one folder), the
// new file taking an existing target's mode first. False when the rename
// fails; `made` is then still there for its maker to remove.
bool RenameOver(const std::wstring& made, const std::wstring& target);

// Writes all `size` bytes to the descriptor, going on after short writes and
// interruptions; false on an error.
bool WriteAllBytes(int fd, const void* data, size_t size);
// Reads exactly `size` bytes from the descriptor's position; false on an
// error or when the file ends first.
bool ReadAllBytes(int fd, void* data, size_t size);
// The same at a file offset, by pwrite and pread. `write` stands in for
// pwrite where a test makes writes fail; null is pwrite.
using PositionalWriteCall = ssize_t (*)(int fd, const void* data, size_t size, off_t at);
bool WriteAllAt(int fd, const void* data, size_t size, int64_t at, PositionalWriteCall write = nullptr);
bool ReadAllAt(int fd, void* data, size_t size, int64_t at);

// Removes a file or a link, ignoring errors; a folder is never removed, even
// an empty one that stands where a file was expected.
void RemoveFileQuietly(const std::wstring& path);

// Something (a file or folder, through links) stands at the path; false for
// an empty path.
bool FileExists(const std::wstring& path);

// A regular file stands at the path, through links; false for folders,
// devices, FIFOs, sockets and an empty path. Looks at the file without
// opening it (opening a FIFO blocks until a writer comes).
bool IsRegularFile(const std::wstring& path);
// A descriptor opened with `flags` on the regular file at `path` (links
// followed), its size through `size`; -1 for anything else. The open does
// not block, as it would on a FIFO until something wrote to it.
int OpenRegularFile(const std::wstring& path, int flags, int64_t* size);
// A descriptor for reading a source: -1 for anything but a regular file,
// which is then not opened at all (a device or FIFO would make a read spin
// or block).
int OpenSourceFile(const std::wstring& path);

// Both paths name one file: equal texts, or the same file on disk (a link,
// another spelling of the path).
bool IsSameFile(const std::wstring& a, const std::wstring& b);
// The path names the file open on the descriptor (device and inode).
bool IsFileOnDescriptor(const std::wstring& path, int fd);
