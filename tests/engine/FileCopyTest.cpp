/*
 * Tests FileCopy's helpers for replacing, copying, removing, reading and writing files. A replace
 * writes the new bytes to a short-named temporary file beside the target, or beside the file a
 * link leads to, and renames it over the target. The target keeps its mode, a link keeps pointing
 * at its file, and on failure the target and its folder stay as they were. ReplaceReadFileWith
 * also takes the SourceIdentity recorded from a descriptor. It replaces only while the path still
 * names that same file, and it hands the new file's descriptor to a callback.
 */
#include "engine/FileCopy.h"
#include "engine/StringConv.h"

#include "tests/support/TestSupport.h"

#include <gtest/gtest.h>

#include <boost/filesystem.hpp>

#include <algorithm>
#include <string>
#include <vector>

#include <fcntl.h>
#include <sys/stat.h>
#include <unistd.h>

namespace fs = boost::filesystem;

namespace {

// Every entry is counted, leftover temporary files included, so the tests can check that none
// stayed behind.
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

    // The target's mode 0640 must carry over to the bytes renamed into its place.
    ASSERT_TRUE(ReplaceFileWith(dir.WFile("new.bin"), dir.WFile("old.bin")));
    EXPECT_EQ(ReadFileBytes(dir.File("old.bin")), (std::vector<unsigned char>{1, 2, 3}));
    struct stat st {};
    ASSERT_EQ(::stat(dir.File("old.bin").c_str(), &st), 0);
    EXPECT_EQ(st.st_mode & 0777, 0640u);
    // Only the two files remain: the source stays where it is, and the temporary beside the target
    // was renamed onto it.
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
    // No temporary file is left either.
    EXPECT_EQ(EntriesIn(dir.Path()), 1u);
}

TEST(FileCopy, CopyOverwritesInPlaceAndTruncates)
{
    ScopedTempDir dir;
    ASSERT_TRUE(WriteFileBytes(dir.File("a.bin"), {1, 2}));
    ASSERT_TRUE(WriteFileBytes(dir.File("b.bin"), {5, 5, 5, 5}));
    // The target is cut to the source's two bytes rather than only overwritten at the front.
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
    // Removal leaves a folder alone, takes a symlink itself without touching f, and treats a
    // missing path as no error.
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
    // A target that does not exist yet is created.
    ASSERT_TRUE(ReplaceFileWith(tmp.WFile("new"), tmp.WFile("fresh")));
    EXPECT_EQ(ReadFileBytes(tmp.File("fresh")), (std::vector<unsigned char>{1, 2, 3}));

    // The replaced file keeps its permissions.
    fs::permissions(tmp.File("old"), fs::owner_read | fs::owner_write);
    ASSERT_TRUE(ReplaceFileWith(tmp.WFile("new"), tmp.WFile("old")));
    EXPECT_EQ(fs::status(tmp.File("old")).permissions(), fs::owner_read | fs::owner_write);

    // A link keeps pointing at its file, which gets the new content.
    ASSERT_TRUE(WriteFileBytes(tmp.File("linked"), {7}));
    fs::create_symlink(tmp.File("linked"), tmp.File("link"));
    // Through a symlink, the link itself stays and the file it points to gets the new bytes.
    ASSERT_TRUE(ReplaceFileWith(tmp.WFile("new"), tmp.WFile("link")));
    EXPECT_TRUE(fs::is_symlink(tmp.File("link")));
    EXPECT_EQ(ReadFileBytes(tmp.File("linked")), (std::vector<unsigned char>{1, 2, 3}));

    // Failures leave the target and its folder as they were.
    EXPECT_FALSE(ReplaceFileWith(tmp.WFile("missing"), tmp.WFile("old")));
    fs::create_directory(tmp.File("locked"));
    ASSERT_TRUE(WriteFileBytes(tmp.File("locked/t"), {5}));
    // A folder as the target is refused, and its contents stay.
    EXPECT_FALSE(ReplaceFileWith(tmp.WFile("new"), tmp.WFile("locked")));
    EXPECT_EQ(ReadFileBytes(tmp.File("locked/t")), (std::vector<unsigned char>{5}));
    EXPECT_EQ(ReadFileBytes(tmp.File("old")), (std::vector<unsigned char>{1, 2, 3}));
    ::chmod(tmp.File("locked").c_str(), 0555);
    // With the folder read-only, no temporary can be made beside t, so the replace fails; root
    // bypasses permissions, so this part runs only when access() reports no write access.
    if (::access(tmp.File("locked").c_str(), W_OK) != 0) { // root writes anyway
        EXPECT_FALSE(ReplaceFileWith(tmp.WFile("new"), tmp.WFile("locked/t")));
        EXPECT_EQ(ReadFileBytes(tmp.File("locked/t")), (std::vector<unsigned char>{5}));
    }
    ::chmod(tmp.File("locked").c_str(), 0755);
    const auto entries = std::distance(fs::directory_iterator(tmp.Path()), fs::directory_iterator());
    // The six entries are new, old, fresh, linked, link and locked.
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
    // The target keeps mode 0604.
    EXPECT_EQ(EntriesIn(tmp.Path()), 1u);

    // Nothing to write beside: the writer is not called.
    bool called = false;
    // Nothing can be created in a missing folder, so the call fails before the writer runs.
    EXPECT_FALSE(ReplaceFileThrough(tmp.WFile("missing/t"), [&](int) { return called = true; }));
    EXPECT_FALSE(called);
}

// Names in `folder` other than `known`.
std::vector<std::string> OthersIn(const std::string& folder, const std::vector<std::string>& known)
{
    std::vector<std::string> others;
    for (fs::directory_iterator it(folder), end; it != end; ++it) {
        const std::string name = it->path().filename().string();
        if (std::find(known.begin(), known.end(), name) == known.end())
            others.push_back(name);
    }
    return others;
}

// The name must be 14 characters: "KD", eight lowercase hex digits, then ".tmp".
bool IsWriterTempName(const std::string& name)
{
    if (name.size() != 14 || name.compare(0, 2, "KD") != 0 || name.compare(10, 4, ".tmp") != 0)
        return false;
    return std::all_of(name.begin() + 2, name.begin() + 10,
                       [](char c) { return (c >= '0' && c <= '9') || (c >= 'a' && c <= 'f'); });
}

// The new bytes are written under a short name of their own in the folder of
// the file they replace (for a link, the folder of its file), so that a
// target whose name has the longest length a name may have is replaced too.
TEST(FileCopy, TheNewFileIsMadeBesideTheReplacedFileUnderAShortName)
{
    ScopedTempDir tmp;
    fs::create_directory(tmp.File("real"));
    // A name of 255 characters, the usual limit on Linux file systems, leaves no room for a
    // suffix, so the temporary needs a short name of its own.
    const std::string longest(255, 'n');
    ASSERT_TRUE(WriteFileBytes(tmp.File("real/" + longest), {1}));
    fs::create_symlink(tmp.File("real/" + longest), tmp.File("link"));
    const std::vector<unsigned char> made{4, 5, 6};
    // The target is first the long-named file itself and then a link that leads to it.
    for (const std::string& to : {"real/" + longest, std::string("link")}) {
        SCOPED_TRACE(to);
        std::vector<std::string> beside;
        std::vector<std::string> elsewhere;
        // The listings are taken inside the writer, while the temporary file exists.
        ASSERT_TRUE(ReplaceFileThrough(tmp.WFile(to), [&](int fd) {
            beside = OthersIn(tmp.File("real"), {longest});
            elsewhere = OthersIn(tmp.Path(), {"real", "link"});
            return WriteAllBytes(fd, made.data(), made.size());
        }));
        ASSERT_EQ(beside.size(), 1u);
        EXPECT_TRUE(IsWriterTempName(beside[0])) << beside[0];
        // For the link too, the temporary is made in real/, beside the linked file, and not beside
        // the link.
        EXPECT_TRUE(elsewhere.empty());
        EXPECT_EQ(ReadFileBytes(tmp.File("real/" + longest)), made);
        EXPECT_TRUE(OthersIn(tmp.File("real"), {longest}).empty());
        EXPECT_TRUE(fs::is_symlink(fs::symlink_status(tmp.File("link"))));
    }
    ASSERT_TRUE(WriteFileBytes(tmp.File("new"), {8, 8}));
    // ReplaceFileWith also handles the 255-character name.
    ASSERT_TRUE(ReplaceFileWith(tmp.WFile("new"), tmp.WFile("real/" + longest)));
    EXPECT_EQ(ReadFileBytes(tmp.File("real/" + longest)), (std::vector<unsigned char>{8, 8}));

    // A link that leads nowhere, a folder and a device are not replaced.
    fs::create_symlink(tmp.File("nowhere"), tmp.File("dangling"));
    // A dangling link, a folder and /dev/null are refused before the writer is called.
    for (const std::string& to : {tmp.File("dangling"), tmp.File("real"), std::string("/dev/null")}) {
        bool called = false;
        EXPECT_FALSE(ReplaceFileThrough(Utf8ToWString(to), [&](int) { return called = true; })) << to;
        EXPECT_FALSE(called) << to;
    }
    EXPECT_TRUE(fs::is_symlink(fs::symlink_status(tmp.File("dangling"))));
    // The dangling link was not turned into a file at its destination.
    EXPECT_FALSE(fs::exists(fs::symlink_status(tmp.File("nowhere"))));
    EXPECT_TRUE(fs::is_other(fs::status("/dev/null")));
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
    // ReadAllBytes fails when fewer bytes than asked remain: only 2 of the 3 are left.
    EXPECT_FALSE(ReadAllBytes(in, bytes, 3)); // two bytes are left
    ::close(in);
    const int full = ::open("/dev/full", O_WRONLY);
    if (full >= 0) {
        // Every write to /dev/full fails with no space, so WriteAllBytes must report failure; the
        // check is skipped where the device cannot be opened.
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
    // A link counts when it leads to a regular file, while fifos, links to devices, dangling
    // links, folders, devices and the empty path do not.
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

namespace {

SourceIdentity IdentityOf(const std::string& path)
{
    // The identity of whatever file is at the path now, recorded through an open descriptor.
    SourceIdentity identity;
    const int fd = ::open(path.c_str(), O_RDONLY);
    EXPECT_GE(fd, 0);
    EXPECT_TRUE(identity.Record(fd));
    ::close(fd);
    return identity;
}

} // namespace

// The replace of a file that was read: through a link, as the plain
// replace; with its mode; the new file's descriptor to the caller; and
// nothing when the path names another file or none, or nothing was read.
TEST(FileCopy, AReadFileIsReplacedOnlyWhileThePathNamesIt)
{
    ScopedTempDir tmp;
    ASSERT_TRUE(WriteFileBytes(tmp.File("new"), {1, 2, 3}));
    ASSERT_TRUE(WriteFileBytes(tmp.File("linked"), {7}));
    fs::permissions(tmp.File("linked"), fs::owner_read | fs::owner_write);
    fs::create_symlink(tmp.File("linked"), tmp.File("link"));
    // The identity is taken through the real path, and the replace below goes through the link.
    const SourceIdentity read = IdentityOf(tmp.File("linked"));

    // Nothing recorded: nothing is risked.
    EXPECT_EQ(ReplaceReadFileWith(tmp.WFile("new"), tmp.WFile("link"), SourceIdentity()), ReplaceOutcome::kFailed);
    EXPECT_EQ(ReadFileBytes(tmp.File("linked")), (std::vector<unsigned char>{7}));

    int handed = 0;
    std::vector<unsigned char> seen;
    // The callback is called once with a descriptor that already reads the new bytes.
    ASSERT_EQ(ReplaceReadFileWith(tmp.WFile("new"), tmp.WFile("link"), read,
                                  [&](int fd) {
                                      ++handed;
                                      seen.resize(3);
                                      EXPECT_EQ(::pread(fd, seen.data(), 3, 0), 3);
                                  }),
              ReplaceOutcome::kReplaced);
    EXPECT_EQ(handed, 1);
    EXPECT_EQ(seen, (std::vector<unsigned char>{1, 2, 3}));
    EXPECT_TRUE(fs::is_symlink(tmp.File("link")));
    EXPECT_EQ(ReadFileBytes(tmp.File("linked")), (std::vector<unsigned char>{1, 2, 3}));
    EXPECT_EQ(fs::status(tmp.File("linked")).permissions(), fs::owner_read | fs::owner_write);
    // Only new, linked and link remain, with no temporary file.
    EXPECT_EQ(EntriesIn(tmp.Path()), 3u);

    // The file read is gone now: a second replace with the same record
    // finds another file there, and one with the path removed finds none.
    EXPECT_EQ(ReplaceReadFileWith(tmp.WFile("new"), tmp.WFile("link"), read), ReplaceOutcome::kNotTheFileRead);
    const SourceIdentity now = IdentityOf(tmp.File("linked"));
    fs::remove(tmp.File("linked"));
    // With linked removed, a replace finds no file at the path, also reports kNotTheFileRead, and
    // creates nothing.
    EXPECT_EQ(ReplaceReadFileWith(tmp.WFile("new"), tmp.WFile("linked"), now), ReplaceOutcome::kNotTheFileRead);
    EXPECT_FALSE(fs::exists(tmp.File("linked")));
    EXPECT_EQ(EntriesIn(tmp.Path()), 2u);
}
