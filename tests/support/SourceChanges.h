#pragma once

#include <string>

// The ways a source can change behind an open document, made on the file at
// `path` as another program would.
enum class SourceChange {
    OverwrittenInPlace, // same path and inode, same size, other bytes, other mtime
    Truncated,          // same inode, cut to half its size
    Deleted,            // unlinked
    Renamed,            // moved to another name in the same folder
    Replaced,           // another file renamed over the path (the old inode unchanged)
};

inline constexpr SourceChange kSourceChanges[] = {
    SourceChange::OverwrittenInPlace, SourceChange::Truncated, SourceChange::Deleted, SourceChange::Renamed,
    SourceChange::Replaced,
};

const char* SourceChangeName(SourceChange change);
// True for the changes that alter the bytes behind the open descriptor: a
// save from such a source is refused.
bool ChangesOpenBytes(SourceChange change);
// Makes the change; false when it could not be made. The mtime of an
// overwrite is set explicitly a second past the old one, so that a write
// within the same clock tick still shows.
bool ApplySourceChange(const std::string& path, SourceChange change);
