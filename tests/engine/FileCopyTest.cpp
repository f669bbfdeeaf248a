#include "engine/FileCopy.h"
#include "engine/StringConv.h"

#include "tests/support/TestSupport.h"

#include <gtest/gtest.h>

#include <boost/filesystem.hpp>

#include <string>
#include <vector>

#include <fcntl.h>
#include <sys/stat.h>
#include <unistd.h>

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

namespace {

TEST(FileCopy, ReplacingPutsTheCopyInPlaceOrChangesNothing)
{
    ScopedTempDir tmp;
    ASSERT_TRUE(WriteFileBytes(tmp.File("new"), {1, 2, 3}));
    ASSERT_TRUE(WriteFileBytes(tmp.File("old"), {9, 9}));

    ASSERT_TRUE(ReplaceFileWith(tmp.WFile("new"), tmp.WFile("old")));
    EXPECT_EQ(ReadFileBytes(tmp.File("old")), (std::vector<unsigned char>{1, 2, 3}));
    EXPECT_EQ(ReadFileBytes(tmp.File("new")), (std::vector<unsigned char>{1, 2, 3}));
    ASSERT_TRUE(ReplaceFileWith(tmp.WFile("new"), tmp.WFile("fresh")));
    EXPECT_EQ(ReadFileBytes(tmp.File("fresh")), (std::vector<unsigned char>{1, 2, 3}));

    // The replaced file keeps its permissions.
    fs::permissions(tmp.File("old"), fs::owner_read | fs::owner_write);
    ASSERT_TRUE(ReplaceFileWith(tmp.WFile("new"), tmp.WFile("old")));
    EXPECT_EQ(fs::status(tmp.File("old")).permissions(), fs::owner_read | fs::owner_write);

    // A link keeps pointing at its file, which gets the new content.
    ASSERT_TRUE(WriteFileBytes(tmp.File("linked"), {7}));
    fs::create_symlink(tmp.File("linked"), tmp.File("link"));
    ASSERT_TRUE(ReplaceFileWith(tmp.WFile("new"), tmp.WFile("link")));
    EXPECT_TRUE(fs::is_symlink(tmp.File("link")));
    EXPECT_EQ(ReadFileBytes(tmp.File("linked")), (std::vector<unsigned char>{1, 2, 3}));

    // Failures leave the target and its folder as they were.
    EXPECT_FALSE(ReplaceFileWith(tmp.WFile("missing"), tmp.WFile("old")));
    fs::create_directory(tmp.File("locked"));
    ASSERT_TRUE(WriteFileBytes(tmp.File("locked/t"), {5}));
    EXPECT_FALSE(ReplaceFileWith(tmp.WFile("new"), tmp.WFile("locked")));
    EXPECT_EQ(ReadFileBytes(tmp.File("locked/t")), (std::vector<unsigned char>{5}));
    EXPECT_EQ(ReadFileBytes(tmp.File("old")), (std::vector<unsigned char>{1, 2, 3}));
    ::chmod(tmp.File("locked").c_str(), 0555);
    if (::access(tmp.File("locked").c_str(), W_OK) != 0) { // root writes anyway
        EXPECT_FALSE(ReplaceFileWith(tmp.WFile("new"), tmp.WFile("locked/t")));
        EXPECT_EQ(ReadFileBytes(tmp.File("locked/t")), (std::vector<unsigned char>{5}));
    }
    ::chmod(tmp.File("locked").c_str(), 0755);
    const auto entries = std::distance(fs::directory_iterator(tmp.Path()), fs::directory_iterator());
    EXPECT_EQ(entries, 6) << "no copy is left next to a target";
}

} // namespace

namespace {

TEST(FileCopy, ReplacingThroughAWriterRenamesOnlyWhatItCompleted)
{
    ScopedTempDir tmp;
    ASSERT_TRUE(WriteFileBytes(tmp.File("old"), {9, 9}));
    ASSERT_EQ(::chmod(tmp.File("old").c_str(), 0604), 0);
    const std::vector<unsigned char> made{4, 5, 6, 7};
    auto writeMade = [&made](int fd) { return WriteAllBytes(fd, made.data(), made.size()); };

    // A writer that fails, even after writing, changes nothing and leaves no file.
    EXPECT_FALSE(ReplaceFileThrough(tmp.WFile("old"), [&](int fd) { return writeMade(fd) && false; }));
    EXPECT_EQ(ReadFileBytes(tmp.File("old")), (std::vector<unsigned char>{9, 9}));
    EXPECT_EQ(EntriesIn(tmp.Path()), 1u);

    // The writer starts on an empty new file; its bytes take the target's place and mode.
    ASSERT_TRUE(ReplaceFileThrough(tmp.WFile("old"), [&](int fd) {
        struct stat st {};
        return ::fstat(fd, &st) == 0 && st.st_size == 0 && writeMade(fd);
    }));
    EXPECT_EQ(ReadFileBytes(tmp.File("old")), made);
    struct stat st {};
    ASSERT_EQ(::stat(tmp.File("old").c_str(), &st), 0);
    EXPECT_EQ(st.st_mode & 0777, 0604u);
    EXPECT_EQ(EntriesIn(tmp.Path()), 1u);

    // Nothing to write beside: the writer is not called.
    bool called = false;
    EXPECT_FALSE(ReplaceFileThrough(tmp.WFile("missing/t"), [&](int) { return called = true; }));
    EXPECT_FALSE(called);
}

TEST(FileCopy, WholeReadsAndWrites)
{
    ScopedTempDir tmp;
    const std::string path = tmp.File("f");
    const int out = ::open(path.c_str(), O_WRONLY | O_CREAT | O_TRUNC, 0644);
    ASSERT_GE(out, 0);
    EXPECT_TRUE(WriteAllBytes(out, "abcdef", 6));
    EXPECT_EQ(::close(out), 0);
    const int in = ::open(path.c_str(), O_RDONLY);
    ASSERT_GE(in, 0);
    char bytes[8] = {};
    EXPECT_TRUE(ReadAllBytes(in, bytes, 4));
    EXPECT_EQ(std::string(bytes, 4), "abcd");
    EXPECT_FALSE(ReadAllBytes(in, bytes, 3)); // two bytes are left
    ::close(in);
    const int full = ::open("/dev/full", O_WRONLY);
    if (full >= 0) {
        EXPECT_FALSE(WriteAllBytes(full, "x", 1));
        ::close(full);
    }
}

} // namespace

TEST(FileCopy, OnlyRegularFilesCountAsFiles)
{
    ScopedTempDir dir;
    const std::string file = dir.File("a.mp3");
    ASSERT_TRUE(WriteFileBytes(file, {1, 2, 3}));
    ASSERT_EQ(::mkfifo(dir.File("fifo.mp3").c_str(), 0600), 0);
    ASSERT_EQ(::symlink(file.c_str(), dir.File("to-file.mp3").c_str()), 0);
    ASSERT_EQ(::symlink("/dev/zero", dir.File("to-zero.mp3").c_str()), 0);
    ASSERT_EQ(::symlink(dir.File("gone").c_str(), dir.File("dangling.mp3").c_str()), 0);
    const struct {
        std::string path;
        bool regular;
    } cases[] = {
        {file, true},
        {dir.File("to-file.mp3"), true},
        {dir.File("fifo.mp3"), false},
        {dir.File("to-zero.mp3"), false},
        {dir.File("dangling.mp3"), false},
        {dir.Path(), false},
        {"/dev/null", false},
        {"", false},
    };
    for (const auto& c : cases)
        EXPECT_EQ(IsRegularFile(Utf8ToWString(c.path)), c.regular) << c.path;
}
