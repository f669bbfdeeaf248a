/*
 * Tests the ResultFiles helpers: the plan of cuts built from silences, the temp name for a result,
 * whether a path names any entry, and replacing a target by a copy. The file tests work inside a
 * ScopedTempDir, which TempResultPath is expected to use as its folder.
 */
#include "ui/ResultFiles.h"

#include "engine/StringConv.h"
#include "tests/support/TestSupport.h"

#include <boost/filesystem.hpp>
#include <gtest/gtest.h>

#include <regex>
#include <sys/stat.h>
#include <unistd.h>

namespace fs = boost::filesystem;

namespace {

TEST(ResultFiles, SilenceRemovalsShiftByWhatWasTakenBefore)
{
    using Plan = std::vector<SilenceInterval>;
    // The empty silence at 30000 is dropped, and the one at 50000 moves back by the 2000 ms cut
    // before it, to 48000.
    EXPECT_EQ(ResultFiles::SilenceRemovals({{10000, 2000}, {50000, 5000}, {30000, 0}}),
              (Plan{{10000, 2000}, {48000, 5000}}));
    // Input order does not matter. Of the two silences starting at 10000, only the 2000 ms one
    // stays, so the later shift is still 2000.
    EXPECT_EQ(ResultFiles::SilenceRemovals({{50000, 5000}, {10000, 2000}, {10000, 9000}}),
              (Plan{{10000, 2000}, {48000, 5000}}));
    // With two silences back to back, the second starts at 0 once the first is cut; a negative
    // length is dropped like an empty one.
    EXPECT_EQ(ResultFiles::SilenceRemovals({{0, 1000}, {1000, 1000}, {5000, -3}}),
              (Plan{{0, 1000}, {0, 1000}}));
    EXPECT_TRUE(ResultFiles::SilenceRemovals({}).empty());
}

TEST(ResultFiles, TempResultNamesCarryTheTargetsExtension)
{
    ScopedTempDir tmp;
    struct Case {
        const wchar_t* target;
        const char* pattern;
    };
    // The name is KDG plus eight hex digits plus the target's extension with its case kept. A name
    // without an extension, or one that only starts with a dot, gets none.
    const Case cases[] = {
        {L"/music/talk.mp3", "^KDG[0-9a-f]{8}\\.mp3$"},
        {L"/music/Talk.MP3", "^KDG[0-9a-f]{8}\\.MP3$"},
        {L"/music/talk", "^KDG[0-9a-f]{8}$"},
        {L"/music/.hidden", "^KDG[0-9a-f]{8}$"},
    };
    for (const Case& c : cases) {
        const fs::path p(WStringToUtf8(ResultFiles::TempResultPath(c.target)));
        EXPECT_EQ(p.parent_path(), fs::path(tmp.Path())) << p;
        EXPECT_TRUE(std::regex_match(p.filename().string(), std::regex(c.pattern))) << p;
    }
}

TEST(ResultFiles, EntriesOfEveryKindCount)
{
    ScopedTempDir tmp;
    ASSERT_TRUE(WriteFileBytes(tmp.File("file"), {1}));
    fs::create_directory(tmp.File("folder"));
    fs::create_symlink(tmp.File("gone"), tmp.File("dangling"));
    EXPECT_TRUE(ResultFiles::EntryExists(tmp.WFile("file")));
    EXPECT_TRUE(ResultFiles::EntryExists(tmp.WFile("folder")));
    // A dangling link counts, so the check is on the entry itself, not on what it points to.
    EXPECT_TRUE(ResultFiles::EntryExists(tmp.WFile("dangling")));
    EXPECT_FALSE(ResultFiles::EntryExists(tmp.WFile("gone")));
    EXPECT_FALSE(ResultFiles::EntryExists(L""));
}

TEST(ResultFiles, ReplacingPutsTheCopyInPlaceOrChangesNothing)
{
    ScopedTempDir tmp;
    ASSERT_TRUE(WriteFileBytes(tmp.File("new"), {1, 2, 3}));
    ASSERT_TRUE(WriteFileBytes(tmp.File("old"), {9, 9}));

    ASSERT_TRUE(ResultFiles::ReplaceWithCopy(tmp.WFile("new"), tmp.WFile("old")));
    EXPECT_EQ(ReadFileBytes(tmp.File("old")), (std::vector<unsigned char>{1, 2, 3}));
    EXPECT_EQ(ReadFileBytes(tmp.File("new")), (std::vector<unsigned char>{1, 2, 3}));
    ASSERT_TRUE(ResultFiles::ReplaceWithCopy(tmp.WFile("new"), tmp.WFile("fresh")));
    EXPECT_EQ(ReadFileBytes(tmp.File("fresh")), (std::vector<unsigned char>{1, 2, 3}));

    // The replaced file keeps its permissions.
    fs::permissions(tmp.File("old"), fs::owner_read | fs::owner_write);
    ASSERT_TRUE(ResultFiles::ReplaceWithCopy(tmp.WFile("new"), tmp.WFile("old")));
    EXPECT_EQ(fs::status(tmp.File("old")).permissions(), fs::owner_read | fs::owner_write);

    // A link keeps pointing at its file, which gets the new content.
    ASSERT_TRUE(WriteFileBytes(tmp.File("linked"), {7}));
    fs::create_symlink(tmp.File("linked"), tmp.File("link"));
    ASSERT_TRUE(ResultFiles::ReplaceWithCopy(tmp.WFile("new"), tmp.WFile("link")));
    EXPECT_TRUE(fs::is_symlink(tmp.File("link")));
    EXPECT_EQ(ReadFileBytes(tmp.File("linked")), (std::vector<unsigned char>{1, 2, 3}));

    // Failures leave the target and its folder as they were.
    EXPECT_FALSE(ResultFiles::ReplaceWithCopy(tmp.WFile("missing"), tmp.WFile("old")));
    fs::create_directory(tmp.File("locked"));
    ASSERT_TRUE(WriteFileBytes(tmp.File("locked/t"), {5}));
    // A folder as target fails and keeps its contents. The read-only folder case runs only where
    // the process cannot write there.
    EXPECT_FALSE(ResultFiles::ReplaceWithCopy(tmp.WFile("new"), tmp.WFile("locked")));
    EXPECT_EQ(ReadFileBytes(tmp.File("locked/t")), (std::vector<unsigned char>{5}));
    EXPECT_EQ(ReadFileBytes(tmp.File("old")), (std::vector<unsigned char>{1, 2, 3}));
    ::chmod(tmp.File("locked").c_str(), 0555);
    if (::access(tmp.File("locked").c_str(), W_OK) != 0) { // root writes anyway
        EXPECT_FALSE(ResultFiles::ReplaceWithCopy(tmp.WFile("new"), tmp.WFile("locked/t")));
        EXPECT_EQ(ReadFileBytes(tmp.File("locked/t")), (std::vector<unsigned char>{5}));
    }
    ::chmod(tmp.File("locked").c_str(), 0755);
    // new, old, fresh, linked, link and locked make six, so a leftover copy would raise the count.
    const auto entries = std::distance(fs::directory_iterator(tmp.Path()), fs::directory_iterator());
    EXPECT_EQ(entries, 6) << "no copy is left next to a target";
}

} // namespace
