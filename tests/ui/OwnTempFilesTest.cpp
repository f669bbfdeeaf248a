/*
 * Checks that OwnTempFiles deletes only the paths it recorded as its own, removes a private folder
 * once it is empty, and maps a copy back to the user's file it stands for. Each case calls Prepare
 * to rebuild the same three files and their records, runs one action, then compares which paths
 * exist and whether the copy is still recorded as own. A second test checks the lookups between
 * copies and users' files without deleting anything.
 */
#include "ui/OwnTempFiles.h"

#include "tests/support/TestSupport.h"

#include <boost/filesystem.hpp>
#include <gtest/gtest.h>

#include <functional>
#include <string>

namespace fs = boost::filesystem;

namespace {

// A long-path copy "priv/a.mp3" in its private folder, of the user's
// "user/a.mp3", and a result "plain.mp3" with no folder of its own.
class OwnTempFilesTest : public ::testing::Test {
protected:
    void SetUp() override { Prepare(); }

    // Makes the files and their records afresh.
    void Prepare()
    {
        // Reassigning drops every record an earlier case changed, and the loop below deletes
        // leftovers such as priv/b.mp3, so every case starts from identical files and records.
        m_Files = OwnTempFiles();
        for (const char* name : {"priv", "user", "plain.mp3"})
            fs::remove_all(m_Temp.File(name));
        fs::create_directories(m_Temp.File("priv"));
        fs::create_directories(m_Temp.File("user"));
        for (const char* name : {"priv/a.mp3", "user/a.mp3", "plain.mp3"})
            ASSERT_TRUE(WriteFileBytes(m_Temp.File(name), {1, 2, 3}));
        // The three-argument form records a copy together with its private folder and the user's
        // file it stands for; the one-argument form records a bare result with no folder.
        m_Files.noteOwnTempFile(Q("priv/a.mp3"), Q("priv"), Q("user/a.mp3"));
        m_Files.noteOwnTempFile(Q("plain.mp3"));
    }

    QString Q(const std::string& name) const { return QString::fromStdString(m_Temp.File(name)); }
    bool Exists(const std::string& name) const { return fs::exists(m_Temp.File(name)); }

    ScopedTempDir m_Temp;
    OwnTempFiles m_Files;
};

TEST_F(OwnTempFilesTest, OnlyOwnFilesGoAndTheirFolderOnceEmpty)
{
    struct Case {
        const char* what;
        std::function<void()> act;
        // The expected state after act: whether the copy, its folder, the result and the user's
        // file exist, and whether the copy is still recorded as own.
        bool copy, folder, plain, user, copyIsOwn;
    };
    const Case cases[] = {
        {"nothing", [] {}, true, true, true, true, true},
        {"the copy", [this] { m_Files.removeFileIfTemp(Q("priv/a.mp3")); }, false, false, true, true, false},
        {"the copy beside another file",
         [this] {
             // A file that was never recorded keeps the folder non-empty, so removing the copy
             // deletes only the copy.
             ASSERT_TRUE(WriteFileBytes(m_Temp.File("priv/b.mp3"), {4}));
             m_Files.removeFileIfTemp(Q("priv/a.mp3"));
         },
         false, true, true, true, false},
        {"the result", [this] { m_Files.removeFileIfTemp(Q("plain.mp3")); }, true, true, false, true, true},
        {"the user's file", [this] { m_Files.removeFileIfTemp(Q("user/a.mp3")); }, true, true, true, true, true},
        {"an empty path", [this] { m_Files.removeFileIfTemp(QString()); }, true, true, true, true, true},
        {"the copy once forgotten",
         [this] {
             // Forgetting hands back the record once; a second call finds nothing, and the later
             // removal leaves the file in place because it is no longer own.
             const auto kept = m_Files.forgetOwnTempFile(Q("priv/a.mp3"));
             ASSERT_TRUE(kept.has_value());
             EXPECT_EQ(kept->privateFolder, Q("priv"));
             EXPECT_EQ(kept->original, Q("user/a.mp3"));
             EXPECT_FALSE(m_Files.forgetOwnTempFile(Q("priv/a.mp3")).has_value());
             m_Files.removeFileIfTemp(Q("priv/a.mp3"));
         },
         true, true, true, true, false},
        {"the copy kept as a result written over it",
         [this] {
             // Keeping the copy as a user's file gives up both the copy and its folder, so the
             // removal that follows deletes neither.
             const OwnTempFiles::GivenUpTempFile givenUp = m_Files.keepAsUserFile(Q("priv/a.mp3"));
             EXPECT_EQ(givenUp.copy, Q("priv/a.mp3"));
             EXPECT_EQ(givenUp.folder, Q("priv"));
             m_Files.removeFileIfTemp(Q("priv/a.mp3"));
         },
         true, true, true, true, false},
        {"the copy after a result went into its folder",
         [this] {
             // A new path inside the private folder gives up only the folder: the copy is still
             // deleted as own, but the folder outlives it.
             const OwnTempFiles::GivenUpTempFile givenUp = m_Files.keepAsUserFile(Q("priv/cut.mp3"));
             EXPECT_TRUE(givenUp.copy.isEmpty());
             EXPECT_EQ(givenUp.folder, Q("priv"));
             m_Files.removeFileIfTemp(Q("priv/a.mp3"));
         },
         false, true, true, true, false},
        {"what a failed write gave up", [this] { m_Files.dropGivenUp(m_Files.keepAsUserFile(Q("priv/a.mp3"))); }, false,
         false, true, true, false},
        {"a result elsewhere",
         [this] {
             // A path outside any private folder gives up nothing, so dropping the result touches
             // no file.
             const OwnTempFiles::GivenUpTempFile givenUp = m_Files.keepAsUserFile(Q("user/cut.mp3"));
             EXPECT_TRUE(givenUp.copy.isEmpty());
             EXPECT_TRUE(givenUp.folder.isEmpty());
             m_Files.dropGivenUp(givenUp);
         },
         true, true, true, true, true},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.what);
        // Runs before each case as well as in SetUp, so an earlier case's deletions or lost
        // records cannot change this one's outcome.
        Prepare();
        c.act();
        EXPECT_EQ(Exists("priv/a.mp3"), c.copy);
        EXPECT_EQ(Exists("priv"), c.folder);
        EXPECT_EQ(Exists("plain.mp3"), c.plain);
        EXPECT_EQ(Exists("user/a.mp3"), c.user);
        EXPECT_EQ(m_Files.isOwnTempFile(Q("priv/a.mp3")), c.copyIsOwn);
    }
}

TEST_F(OwnTempFilesTest, CopiesStandForTheirUsersFiles)
{
    EXPECT_TRUE(m_Files.isOwnTempFile(Q("plain.mp3")));
    EXPECT_FALSE(m_Files.isOwnTempFile(Q("user/a.mp3")));
    // A recorded copy maps to the user's file it stands for, while a bare result or an unrecorded
    // path maps to itself.
    EXPECT_EQ(m_Files.userFileOf(Q("priv/a.mp3")), Q("user/a.mp3"));
    EXPECT_EQ(m_Files.userFileOf(Q("plain.mp3")), Q("plain.mp3"));
    EXPECT_EQ(m_Files.userFileOf(Q("user/a.mp3")), Q("user/a.mp3"));
    // The user's file is found through another spelling of its path too.
    EXPECT_TRUE(m_Files.isCopiedUserFile(m_Temp.WFile("user/a.mp3")));
    EXPECT_TRUE(m_Files.isCopiedUserFile(m_Temp.WFile("user/../user/a.mp3")));
    EXPECT_FALSE(m_Files.isCopiedUserFile(m_Temp.WFile("priv/a.mp3")));
    EXPECT_FALSE(m_Files.isCopiedUserFile(m_Temp.WFile("plain.mp3")));
    // An empty path is never recorded.
    m_Files.noteOwnTempFile(QString());
    EXPECT_FALSE(m_Files.isOwnTempFile(QString()));
}

} // namespace
