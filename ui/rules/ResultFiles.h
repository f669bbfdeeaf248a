#pragma once

#include "ui/rules/SilenceIntervals.h"

#include <cstdint>
#include <optional>
#include <string>
#include <utility>
#include <vector>

// Files that crop and remove write: their removal plan, their temporary
// output and the replacement of the target.
namespace ResultFiles {

// The removals that take every silence out of a document, in order: each
// start is shifted left by what the removals before it took out. Silences
// of no length are left out.
std::vector<SilenceInterval> SilenceRemovals(const std::vector<SilenceInterval>& silences);

// A fresh name in the temporary folder: "KDG", eight hex digits and the
// target's extension with its dot (nothing after the digits without one).
// Empty when there is no temporary folder.
std::wstring TempResultPath(const std::wstring& target);

// A file system entry of any kind is at the path, a dangling link included.
// A path that cannot be looked at (too long a name, say) names none.
bool EntryExists(const std::wstring& path);

// The device and inode of what the path names, or nothing: two paths with
// one identity are one file (two spellings of a name on a file system that
// ignores letter case, say).
using EntryIdentity = std::pair<uint64_t, uint64_t>;
std::optional<EntryIdentity> IdentityOf(const std::wstring& path);

} // namespace ResultFiles
