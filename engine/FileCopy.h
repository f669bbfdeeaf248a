#pragma once

#include "engine/SourceIdentity.h"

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

// What a replace of a file that was read came to.
enum class ReplaceOutcome {
    kReplaced,       // the new file stands at the path; the file read is gone
    kNotTheFileRead, // the path named another file or none: that stays, untouched
    kFailed,         // nothing was replaced; the path is as it was
};

// Puts the finished file `made`, beside `target` in one folder, in place of
// `target` only while the entry there is still the regular file `read`,
// unchanged (device, inode, size, time): the two swap names in one step
// (renameat2 with RENAME_EXCHANGE), then what came out is checked, and when
// it is not the file read the swap is undone. On kReplaced the file read is
// removed. Where the file system has no exchange nothing is risked: the
// result is kFailed. `made` takes the mode of the file read first, and is
// gone afterwards whatever the outcome, unless both the undo and a plain
// rename back failed, when it holds what came out.
ReplaceOutcome ExchangeIfRead(const std::wstring& made, const std::wstring& target, const SourceIdentity& read);

// ReplaceFileThrough for a file that was read: `to` (through a link, as
// there) is replaced only while it still names the file `read`, by the
// exchange above. `replaced`, when given, hears a descriptor open for
// reading on the new file once it stands at the path; the descriptor is
// closed afterwards. kFailed also when `fill` fails; nothing is left beside
// the file.
ReplaceOutcome ReplaceReadFileThrough(const std::wstring& to, const SourceIdentity& read,
                                      const std::function<bool(int fd)>& fill,
                                      const std::function<void(int fd)>& replaced = {});
// The same with the bytes of the file `from`.
ReplaceOutcome ReplaceReadFileWith(const std::wstring& from, const std::wstring& to, const SourceIdentity& read,
                                   const std::function<void(int fd)>& replaced = {});
// ReplaceReadFileWith when `read` is recorded, else ReplaceFileWith: a save
// onto a path that named a file the application read replaces only that
// file; onto any other path, whatever stands there.
bool ReplaceFileWith(const std::wstring& from, const std::wstring& to, const SourceIdentity& read);

// Test seams. The hook is called just before the exchange, with the path
// exchanged; the call stands in for renameat2 (null restores it). Each
// returns the one it replaces.
using BeforeExchangeHook = std::function<void(const std::wstring& target)>;
BeforeExchangeHook SetBeforeExchangeHook(BeforeExchangeHook hook);
using ExchangeCall = int (*)(const char* a, const char* b);
ExchangeCall SetExchangeCall(ExchangeCall call);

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
