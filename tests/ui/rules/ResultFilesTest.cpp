/*
 * Tests ResultFiles: planning silence removals at the positions they have once each earlier one is
 * cut out, naming temporary result files, and telling whether a path names any entry and which
 * file it is. The file-system tests work in a ScopedTempDir, and temporary result paths are
 * expected to land in its directory.
 */
#include "ui/rules/ResultFiles.h"

#include "engine/StringConv.h"
#include "tests/support/TestSupport.h"

#include <boost/filesystem.hpp>
#include <gtest/gtest.h>

#include <sys/stat.h>
#include <unistd.h>

namespace fs = boost::filesystem;

namespace {

TEST(ResultFiles, SilenceRemovalsShiftByWhatWasTakenBefore)
{
    using Plan = std::vector<SilenceInterval>;
    // Intervals are ordered, later ones with an equal start and empty or negative lengths are
    // dropped, and each start moves left by the lengths removed before it: 50000 - 2000 = 48000,
    // and in the third plan 1000 - 1000 = 0.
    EXPECT_EQ(ResultFiles::SilenceRemovals({{10000, 2000}, {50000, 5000}, {30000, 0}}),
              (Plan{{10000, 2000}, {48000, 5000}}));
    EXPECT_EQ(ResultFiles::SilenceRemovals({{50000, 5000}, {10000, 2000}, {10000, 9000}}),
              (Plan{{10000, 2000}, {48000, 5000}}));
    EXPECT_EQ(ResultFiles::SilenceRemovals({{0, 1000}, {1000, 1000}, {5000, -3}}), (Plan{{0, 1000}, {0, 1000}}));
    EXPECT_TRUE(ResultFiles::SilenceRemovals({}).empty());
}

// "KDG", eight lower-case hexadecimal digits, then `suffix`.
bool IsTempResultName(const std::string& name, const std::string& suffix)
{
    // The exact length 3 + 8 + suffix size leaves no room for extra characters, so the two
    // compares fix prefix and suffix at their places.
    if (name.size() != 3 + 8 + suffix.size() || name.compare(0, 3, "KDG") != 0
        || name.compare(11, std::string::npos, suffix) != 0)
        return false;
    // Positions 3..10 must be hexadecimal digits and not upper case, so 'A'..'F' fail.
    for (size_t i = 3; i < 11; ++i)
        if (!std::isxdigit(static_cast<unsigned char>(name[i])) || std::isupper(static_cast<unsigned char>(name[i])))
            return false;
    return true;
}

TEST(ResultFiles, TempResultNamesCarryTheTargetsExtension)
{
    ScopedTempDir tmp;
    struct Case {
        const wchar_t* target;
        const char* suffix;
    };
    // The suffix is the target's extension with its dot and case; no extension, or only a leading
    // dot, gives none.
    const Case cases[] = {
        {L"/music/talk.mp3", ".mp3"},
        {L"/music/Talk.MP3", ".MP3"},
        {L"/music/talk", ""},
        {L"/music/.hidden", ""},
    };
    for (const Case& c : cases) {
        const fs::path p(WStringToUtf8(ResultFiles::TempResultPath(c.target)));
        EXPECT_EQ(p.parent_path(), fs::path(tmp.Path())) << p;
        EXPECT_TRUE(IsTempResultName(p.filename().string(), c.suffix)) << p;
    }
}

TEST(ResultFiles, EntriesOfEveryKindCount)
{
    ScopedTempDir tmp;
    // Any entry counts, including a directory and a symlink whose target is missing; an empty path
    // or an overlong name gives false.
    ASSERT_TRUE(WriteFileBytes(tmp.File("file"), {1}));
    fs::create_directory(tmp.File("folder"));
    fs::create_symlink(tmp.File("gone"), tmp.File("dangling"));
    EXPECT_TRUE(ResultFiles::EntryExists(tmp.WFile("file")));
    EXPECT_TRUE(ResultFiles::EntryExists(tmp.WFile("folder")));
    EXPECT_TRUE(ResultFiles::EntryExists(tmp.WFile("dangling")));
    EXPECT_FALSE(ResultFiles::EntryExists(tmp.WFile("gone")));
    EXPECT_FALSE(ResultFiles::EntryExists(L""));
    // A name the file system refuses to look up names nothing.
    EXPECT_FALSE(ResultFiles::EntryExists(tmp.WFile(std::string(300, 'n'))));

    // One file, two names.
    fs::create_hard_link(tmp.File("file"), tmp.File("link"));
    // IdentityOf tests as false for a missing file; a hard link shares its file's identity and a
    // folder has another.
    ASSERT_TRUE(ResultFiles::IdentityOf(tmp.WFile("file")));
    EXPECT_EQ(ResultFiles::IdentityOf(tmp.WFile("file")), ResultFiles::IdentityOf(tmp.WFile("link")));
    EXPECT_NE(ResultFiles::IdentityOf(tmp.WFile("file")), ResultFiles::IdentityOf(tmp.WFile("folder")));
    EXPECT_FALSE(ResultFiles::IdentityOf(tmp.WFile("gone")));
}

} // namespace
