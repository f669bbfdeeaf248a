#pragma once

#include <cstdint>
#include <string>

// What a source file was when it was opened: the file (device, inode) and
// its size and modification time to the nanosecond, taken from the
// descriptor the controller keeps. Bytes written over the file in place or
// a truncation show on that descriptor as another size or time; a rename
// or a delete leaves them as they were, only the path names another file
// or none.
class SourceIdentity {
public:
    enum class State {
        Unchanged, // the descriptor and the path show the file as opened
        Moved,     // the bytes are as opened; the path names no file or another one
        Changed,   // the bytes may differ from those opened, or cannot be checked
    };

    // Records the file open on `fd`; false (and nothing recorded) when it
    // cannot be examined or is no regular file.
    bool Record(int fd);
    void Clear();

    // The file open on `fd` compared with the record (fstat), then `path`
    // (stat). Without a record, or when the descriptor cannot be examined,
    // Changed.
    State Check(int fd, const std::wstring& path) const;
    // True when `path` names the recorded file (device and inode).
    bool IsAt(const std::wstring& path) const;
    // True when the entry at `path` itself (a link is not followed) is the
    // recorded regular file with the size and time recorded.
    bool IsEntry(const std::wstring& path) const;
    // Both records name one file with the same size and time.
    bool IsSameAs(const SourceIdentity& other) const;
    bool IsRecorded() const { return m_bRecorded; }
    // For a controller reading this record's file through `fd`, opened at
    // `path`, after a whole-file gain put a new file there: when this is the
    // record `read`, its bytes unchanged on `fd`, and `replacement` is open
    // on a file of the same size that `path` now names, a close-on-exec
    // duplicate of `replacement`, with its record in `next`; else -1.
    int FollowDescriptor(int fd, const std::wstring& path, const SourceIdentity& read, int replacement,
                         SourceIdentity* next) const;
    int64_t GetSize() const { return m_nSize; }

private:
    bool m_bRecorded = false;
    uint64_t m_nDevice = 0;
    uint64_t m_nInode = 0;
    int64_t m_nSize = 0;
    int64_t m_nSeconds = 0;
    int64_t m_nNanoseconds = 0;
};
