#include "ui/rules/ResultFiles.h"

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
    EXPECT_EQ(ResultFiles::SilenceRemovals({{10000, 2000}, {50000, 5000}, {30000, 0}}),
              (Plan{{10000, 2000}, {48000, 5000}}));
    EXPECT_EQ(ResultFiles::SilenceRemovals({{50000, 5000}, {10000, 2000}, {10000, 9000}}),
              (Plan{{10000, 2000}, {48000, 5000}}));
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
    EXPECT_TRUE(ResultFiles::EntryExists(tmp.WFile("dangling")));
    EXPECT_FALSE(ResultFiles::EntryExists(tmp.WFile("gone")));
    EXPECT_FALSE(ResultFiles::EntryExists(L""));
}

} // namespace
