/*
 * Helpers for writing result files. SilenceRemovals turns the silences into cuts on audio that
 * shrinks after each cut. TempResultPath names a temporary file that keeps the target's extension.
 * EntryExists checks whether anything sits at a path, even a link whose target is gone.
 * ReplaceWithCopy copies a finished file next to the target and renames it over the target.
 */
#include "ui/ResultFiles.h"

#include "engine/StringConv.h"
#include "engine/TempFile.h"
#include "ui/PartList.h"
#include "ui/PartNamer.h"

#include <boost/filesystem.hpp>

#include <cstdint>

namespace fs = boost::filesystem;

namespace ResultFiles {

std::vector<SilenceInterval> SilenceRemovals(const std::vector<SilenceInterval>& silences)
{
    std::vector<SilenceInterval> removals;
    int64_t removed = 0;
    for (const SilenceInterval& s : PartList::OrderedSilences(silences)) {
        // A zero or negative length is skipped and shifts nothing after it.
        if (s.second <= 0)
            continue;
        // Each start moves back by the length already removed, because earlier cuts shorten the
        // audio. If OrderedSilences yields (1000,200) then (3000,500), the removals are (1000,200)
        // and (2800,500).
        removals.emplace_back(static_cast<int>(s.first - removed), s.second);
        removed += s.second;
    }
    return removals;
}

std::wstring TempResultPath(const std::wstring& target)
{
    const std::wstring name = FromPath(ToPath(target).filename());
    return MakeTempPath(L"KDG%%%%%%%%" + PartNamer::ExtensionOf(name));
}

bool EntryExists(const std::wstring& path)
{
    if (path.empty())
        return false;
    boost::system::error_code ec;
    // symlink_status does not follow links, so a dangling link counts as present; an error other
    // than not-found also counts as present.
    return fs::symlink_status(ToPath(path), ec).type() != fs::file_not_found;
}

bool ReplaceWithCopy(const std::wstring& from, const std::wstring& target)
{
    boost::system::error_code ec;
    fs::path destination = ToPath(target);
    // When the target is a link, the file it points to is replaced, so the link itself stays in
    // place.
    if (fs::is_symlink(fs::symlink_status(destination, ec))) {
        const fs::path resolved = fs::canonical(destination, ec);
        if (ec)
            return false;
        destination = resolved;
    }
    fs::path folder = destination.parent_path();
    if (folder.empty())
        folder = ".";
    // The copy is made in the destination's own folder so the final rename stays within one file
    // system.
    const fs::path sibling = folder / ToPath(MakeUniqueName(L".KDG%%%%%%%%.tmp"));

    fs::copy_file(ToPath(from), sibling, fs::copy_options::none, ec);
    if (!ec) {
        // A file that is replaced keeps its permissions.
        boost::system::error_code statusError;
        const fs::file_status old = fs::status(destination, statusError);
        if (!statusError && fs::is_regular_file(old))
            fs::permissions(sibling, old.permissions(), ec);
    }
    if (!ec)
        fs::rename(sibling, destination, ec);
    // On any failure the sibling copy is removed and the target is left as it was.
    if (ec) {
        boost::system::error_code ignored;
        fs::remove(sibling, ignored);
        return false;
    }
    return true;
}

} // namespace ResultFiles
