/*
 * Helpers for the files that crop and remove write. SilenceRemovals turns silences into removals
 * applied one after another. TempResultPath names a temporary output with the target's extension.
 * EntryExists looks at the entry without following a symbolic link. IdentityOf uses stat, which
 * follows links, so a dangling link exists but has no identity.
 */
#include "ui/rules/ResultFiles.h"

#include "engine/StringConv.h"
#include "engine/TempFile.h"
#include "ui/rules/PartList.h"
#include "ui/rules/PartNamer.h"

#include <boost/filesystem.hpp>

#include <cstdint>

#include <sys/stat.h>

namespace fs = boost::filesystem;

namespace ResultFiles {

std::vector<SilenceInterval> SilenceRemovals(const std::vector<SilenceInterval>& silences)
{
    std::vector<SilenceInterval> removals;
    int64_t removed = 0;
    for (const SilenceInterval& s : PartList::OrderedSilences(silences)) {
        if (s.second <= 0)
            continue;
        // Silences (1000,500) and (3000,200) become (1000,500) and (2500,200), because the first
        // removal has already taken 500 ms out.
        removals.emplace_back(static_cast<int>(s.first - removed), s.second);
        removed += s.second;
    }
    return removals;
}

std::wstring TempResultPath(const std::wstring& target)
{
    // The extension comes from the file name only, so a dot in a folder name is never taken for
    // it.
    const std::wstring name = FromPath(ToPath(target).filename());
    return MakeTempPath(L"KDG%%%%%%%%" + PartNamer::ExtensionOf(name));
}

bool EntryExists(const std::wstring& path)
{
    if (path.empty())
        return false;
    boost::system::error_code ec;
    // The error_code overload does not throw. A failed look gives status_error, which counts as no
    // entry.
    const fs::file_type type = fs::symlink_status(ToPath(path), ec).type();
    return type != fs::file_not_found && type != fs::status_error;
}

std::optional<EntryIdentity> IdentityOf(const std::wstring& path)
{
    struct stat st {};
    // Also fails for a dangling link or an unreadable path.
    if (path.empty() || ::stat(ToPath(path).c_str(), &st) != 0)
        return std::nullopt;
    return EntryIdentity(static_cast<uint64_t>(st.st_dev), static_cast<uint64_t>(st.st_ino));
}

} // namespace ResultFiles
