#include "engine/FileCopy.h"

#include "tests/support/TestSupport.h"

#include <gtest/gtest.h>

#include <boost/filesystem.hpp>

#include <sys/stat.h>

namespace fs = boost::filesystem;

namespace {

size_t EntriesIn(const std::string& folder)
{
    size_t n = 0;
    for (fs::directory_iterator it(folder), end; it != end; ++it)
        ++n;
    return n;
}

TEST(FileCopy, ReplaceKeepsTheTargetsModeAndLeavesNoSibling)
{
    ScopedTempDir dir;
    ASSERT_TRUE(WriteFileBytes(dir.File("new.bin"), {1, 2, 3}));
    ASSERT_TRUE(WriteFileBytes(dir.File("old.bin"), {9, 9, 9, 9, 9, 9}));
    ASSERT_EQ(::chmod(dir.File("old.bin").c_str(), 0640), 0);

    ASSERT_TRUE(ReplaceFileWith(dir.WFile("new.bin"), dir.WFile("old.bin")));
    EXPECT_EQ(ReadFileBytes(dir.File("old.bin")), (std::vector<unsigned char>{1, 2, 3}));
    struct stat st {};
    ASSERT_EQ(::stat(dir.File("old.bin").c_str(), &st), 0);
    EXPECT_EQ(st.st_mode & 0777, 0640u);
    EXPECT_EQ(EntriesIn(dir.Path()), 2u);
}

TEST(FileCopy, FailedReplaceLeavesTheTargetAsItWas)
{
    ScopedTempDir dir;
    const std::vector<unsigned char> old{7, 7, 7};
    ASSERT_TRUE(WriteFileBytes(dir.File("old.bin"), old));
    // The source is missing: nothing may happen to the target.
    EXPECT_FALSE(ReplaceFileWith(dir.WFile("missing.bin"), dir.WFile("old.bin")));
    EXPECT_EQ(ReadFileBytes(dir.File("old.bin")), old);
    EXPECT_EQ(EntriesIn(dir.Path()), 1u);
}

TEST(FileCopy, CopyOverwritesInPlaceAndTruncates)
{
    ScopedTempDir dir;
    ASSERT_TRUE(WriteFileBytes(dir.File("a.bin"), {1, 2}));
    ASSERT_TRUE(WriteFileBytes(dir.File("b.bin"), {5, 5, 5, 5}));
    ASSERT_TRUE(CopyFileBytes(dir.WFile("a.bin"), dir.WFile("b.bin")));
    EXPECT_EQ(ReadFileBytes(dir.File("b.bin")), (std::vector<unsigned char>{1, 2}));
    EXPECT_FALSE(CopyFileBytes(dir.WFile("a.bin"), dir.WFile("b.bin"), true)); // exists
}

} // namespace

namespace {

TEST(FileCopy, QuietRemovalTakesFilesAndLinksButNeverAFolder)
{
    ScopedTempDir dir;
    ASSERT_TRUE(WriteFileBytes(dir.File("f"), {1}));
    fs::create_directory(dir.File("d"));
    fs::create_symlink(dir.File("f"), dir.File("l"));
    RemoveFileQuietly(dir.WFile("d"));
    RemoveFileQuietly(dir.WFile("l"));
    RemoveFileQuietly(dir.WFile("missing"));
    EXPECT_TRUE(fs::is_directory(dir.File("d")));
    EXPECT_FALSE(fs::exists(fs::symlink_status(dir.File("l"))));
    EXPECT_TRUE(fs::exists(dir.File("f")));
    RemoveFileQuietly(dir.WFile("f"));
    EXPECT_FALSE(fs::exists(dir.File("f")));
}

} // namespace
