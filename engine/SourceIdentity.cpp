/*
 * Keeps a source file's device, inode, size and nanosecond modification time, taken from an open
 * descriptor, and compares later descriptors or paths with them. Check and IsSameAs compare all
 * five values, while IsAt compares device and inode only. FollowDescriptor chains these tests
 * before it duplicates a replacement descriptor.
 */
#include "engine/SourceIdentity.h"

#include "engine/StringConv.h"

#include <fcntl.h>
#include <sys/stat.h>

bool SourceIdentity::Record(int fd)
{
    // Cleared first, so a failed call leaves no earlier record behind.
    Clear();
    struct stat st {};
    if (fd < 0 || ::fstat(fd, &st) != 0 || !S_ISREG(st.st_mode))
        return false;
    m_nDevice = static_cast<uint64_t>(st.st_dev);
    m_nInode = static_cast<uint64_t>(st.st_ino);
    m_nSize = static_cast<int64_t>(st.st_size);
    m_nSeconds = static_cast<int64_t>(st.st_mtim.tv_sec);
    m_nNanoseconds = static_cast<int64_t>(st.st_mtim.tv_nsec);
    m_bRecorded = true;
    return true;
}

void SourceIdentity::Clear()
{
    *this = SourceIdentity();
}

SourceIdentity::State SourceIdentity::Check(int fd, const std::wstring& path) const
{
    struct stat st {};
    if (!m_bRecorded || fd < 0 || ::fstat(fd, &st) != 0)
        return State::Changed;
    if (static_cast<uint64_t>(st.st_dev) != m_nDevice || static_cast<uint64_t>(st.st_ino) != m_nInode
        || static_cast<int64_t>(st.st_size) != m_nSize || static_cast<int64_t>(st.st_mtim.tv_sec) != m_nSeconds
        || static_cast<int64_t>(st.st_mtim.tv_nsec) != m_nNanoseconds)
        return State::Changed;
    // The bytes match the record, so only whether the path still names the same device and inode
    // separates Unchanged from Moved.
    return IsAt(path) ? State::Unchanged : State::Moved;
}

bool SourceIdentity::IsAt(const std::wstring& path) const
{
    struct stat st {};
    return m_bRecorded && !path.empty() && ::stat(ToPath(path).c_str(), &st) == 0
           && static_cast<uint64_t>(st.st_dev) == m_nDevice && static_cast<uint64_t>(st.st_ino) == m_nInode;
}

bool SourceIdentity::IsEntry(const std::wstring& path) const
{
    struct stat st {};
    // lstat does not follow links, so a path that is a symbolic link gives false.
    if (!m_bRecorded || path.empty() || ::lstat(ToPath(path).c_str(), &st) != 0 || !S_ISREG(st.st_mode))
        return false;
    SourceIdentity entry;
    entry.m_bRecorded = true;
    entry.m_nDevice = static_cast<uint64_t>(st.st_dev);
    entry.m_nInode = static_cast<uint64_t>(st.st_ino);
    entry.m_nSize = static_cast<int64_t>(st.st_size);
    entry.m_nSeconds = static_cast<int64_t>(st.st_mtim.tv_sec);
    entry.m_nNanoseconds = static_cast<int64_t>(st.st_mtim.tv_nsec);
    return IsSameAs(entry);
}

bool SourceIdentity::IsSameAs(const SourceIdentity& other) const
{
    return m_bRecorded && other.m_bRecorded && m_nDevice == other.m_nDevice && m_nInode == other.m_nInode
           && m_nSize == other.m_nSize && m_nSeconds == other.m_nSeconds && m_nNanoseconds == other.m_nNanoseconds;
}

int SourceIdentity::FollowDescriptor(int fd, const std::wstring& path, const SourceIdentity& read, int replacement,
                                     SourceIdentity* next) const
{
    SourceIdentity taken;
    // These tests run in order: the caller's record is this one, the old descriptor is unchanged,
    // the replacement is a regular file of equal size, and the path names that file.
    if (fd < 0 || !next || !IsSameAs(read) || Check(fd, path) == State::Changed || !taken.Record(replacement)
        || taken.m_nSize != m_nSize || !taken.IsAt(path))
        return -1;
    // The copy is a close-on-exec duplicate. next is written only when duplication succeeds, and
    // closing the copy is left to the caller.
    const int copy = ::fcntl(replacement, F_DUPFD_CLOEXEC, 0);
    if (copy >= 0)
        *next = taken;
    return copy;
}
