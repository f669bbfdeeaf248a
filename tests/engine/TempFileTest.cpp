/*
 * Checks the temporary-file helpers. MakeUniqueName fills each '%' of a model with a hex digit,
 * while GetTempFolder and MakeTempPath take their folder from TMPDIR or TMP. When that folder does
 * not exist, every path helper gives an empty string instead of a path. TempFile holds at most one
 * file and deletes it when given another file or when destroyed. CopyToTemp leaves a copy that no
 * TempFile holds. ScopedEnv changes one environment variable for a scope so a test can point the
 * folder elsewhere.
 */
#include "engine/TempFile.h"

#include "engine/StringConv.h"
#include "tests/support/TestSupport.h"

#include <boost/filesystem.hpp>
#include <gtest/gtest.h>

#include <cstdlib>
#include <optional>

namespace fs = boost::filesystem;

namespace {

// Sets or unsets one environment variable for a scope.
class ScopedEnv {
public:
    // The old value is copied into a std::string first, because the pointer getenv returns may not
    // stay valid once setenv or unsetenv runs.
    ScopedEnv(const char* name, const char* value) : m_sName(name)
    {
        if (const char* old = std::getenv(name))
            m_Old = old;
        // A null value unsets the variable instead of setting it empty.
        if (value)
            setenv(name, value, 1);
        else
            unsetenv(name);
    }
    ~ScopedEnv()
    {
        // A variable that was unset before goes back to unset, not to an empty value. Two
        // ScopedEnv objects for the same name therefore unwind in reverse order back to the
        // original.
        if (m_Old)
            setenv(m_sName.c_str(), m_Old->c_str(), 1);
        else
            unsetenv(m_sName.c_str());
    }

private:
    std::string m_sName;
    // Empty when the variable was unset at construction.
    std::optional<std::string> m_Old;
};

size_t CountFiles(const std::string& folder)
{
    size_t n = 0;
    // Counts every entry, folders included, so any extra file left behind changes the count.
    for (fs::directory_iterator it(folder), end; it != end; ++it)
        ++n;
    return n;
}

TEST(TempFile, UniqueNamesFollowTheirModel)
{
    // Each '%' takes one character; the letters and extension around them must come through
    // unchanged.
    const std::wstring models[] = {
        L"KD%%%%%%%%.tmp",  L"KDC%%%%%%%%.tmp", L"KDSP%%%%%%%%.tmp",
        L"KDG%%%%%%%%.tmp", L"KDG%%%%%%%%.mp3", L"KDI%%%%%%%%.tmp",
    };
    for (const std::wstring& model : models) {
        const std::wstring one = MakeUniqueName(model);
        const std::wstring two = MakeUniqueName(model);
        // Two calls in a row with one model must not repeat a name.
        EXPECT_NE(one, two);
        for (const std::wstring& name : {one, two}) {
            ASSERT_EQ(name.size(), model.size());
            for (size_t i = 0; i < model.size(); ++i) {
                if (model[i] == L'%') {
                    // Only lowercase hex digits may replace a '%'.
                    EXPECT_NE(std::wstring(L"0123456789abcdef").find(name[i]), std::wstring::npos)
                        << WStringToUtf8(name);
                } else {
                    EXPECT_EQ(name[i], model[i]) << WStringToUtf8(name);
                }
            }
        }
    }
}

TEST(TempFile, FolderComesFromTheEnvironment)
{
    ScopedTempDir dir;
    EXPECT_EQ(GetTempFolder(), dir.WPath() + L"/");
    const std::wstring path = MakeTempPath(L"KD%%%%%%%%.tmp");
    EXPECT_EQ(path.substr(0, dir.WPath().size() + 1), dir.WPath() + L"/");
    // 14 is the length of the model, so the path is the folder, one separator and the name with
    // nothing added.
    EXPECT_EQ(path.size(), dir.WPath().size() + 1 + 14);

    ScopedTempDir other;
    {
        // TMPDIR is unset first, so the folder has to come from TMP.
        ScopedEnv noTmpdir("TMPDIR", nullptr);
        ScopedEnv tmp("TMP", other.Path().c_str());
        EXPECT_EQ(GetTempFolder(), other.WPath() + L"/");
        // One separator, also when the variable ends with one.
        ScopedEnv slash("TMP", (other.Path() + "/").c_str());
        EXPECT_EQ(GetTempFolder(), other.WPath() + L"/");
    }
}

TEST(TempFile, AMissingFolderGivesNoPaths)
{
    ScopedTempDir dir;
    TempFile held;
    const std::string file = dir.File("held.tmp");
    ASSERT_TRUE(WriteFileBytes(file, {1, 2, 3}));
    held.Set(Utf8ToWString(file));

    // A folder that does not exist and an empty TMPDIR both count as no folder.
    for (const char* value : {"/nonexistent/parvello-folder", ""}) {
        ScopedEnv missing("TMPDIR", value);
        EXPECT_EQ(GetTempFolder(), L"") << value;
        EXPECT_EQ(MakeTempPath(L"KD%%%%%%%%.tmp"), L"") << value;
        // There is a real file to copy but nowhere to put it, so the copy fails with an empty
        // path.
        EXPECT_EQ(held.CopyToTemp(), L"") << value;
    }
    // Only the held file is left, so none of the failed calls created anything.
    EXPECT_EQ(CountFiles(dir.Path()), 1u);
    held.Reset();
}

TEST(TempFile, HoldsOneFileAndDeletesIt)
{
    ScopedTempDir dir;
    const std::string first = dir.File("first.tmp");
    const std::string second = dir.File("second.tmp");
    ASSERT_TRUE(WriteFileBytes(first, {1}));
    ASSERT_TRUE(WriteFileBytes(second, {2}));
    {
        TempFile t;
        EXPECT_FALSE(t.HasFile());
        // With nothing held, Reset neither deletes nor creates anything in the folder.
        t.Reset(); // nothing held: nothing happens
        EXPECT_EQ(CountFiles(dir.Path()), 2u);

        t.Set(Utf8ToWString(first));
        EXPECT_TRUE(t.HasFile());
        // Setting a second file deletes the first, so a TempFile never holds two.
        t.Set(Utf8ToWString(second));
        EXPECT_FALSE(fs::exists(first));
        EXPECT_TRUE(fs::exists(second));
        EXPECT_EQ(t.GetPath(), Utf8ToWString(second));
    }
    // Leaving the scope destroyed t, and its held file went with it.
    EXPECT_FALSE(fs::exists(second));
}

TEST(TempFile, CopyToTempMakesAnUnheldCopy)
{
    ScopedTempDir dir;
    TempFile empty;
    // With nothing held the copy fails and no file appears.
    EXPECT_EQ(empty.CopyToTemp(), L"");
    EXPECT_EQ(CountFiles(dir.Path()), 0u);

    const std::string file = dir.File("clip.tmp");
    ASSERT_TRUE(WriteFileBytes(file, {7, 8, 9}));
    std::wstring copy;
    {
        TempFile clip;
        clip.Set(Utf8ToWString(file));
        // The copy goes into the temp folder, which is dir here, under a fresh name.
        copy = clip.CopyToTemp();
        ASSERT_FALSE(copy.empty());
        const std::wstring name = FromPath(ToPath(copy).filename());
        EXPECT_EQ(name.substr(0, 3), L"KDC");
        // 15 characters: KDC, eight hex digits and .tmp.
        EXPECT_EQ(name.size(), 15u);
        EXPECT_EQ(ReadFileBytes(WStringToUtf8(copy)), (std::vector<unsigned char>{7, 8, 9}));
        EXPECT_EQ(clip.GetPath(), Utf8ToWString(file));
    }
    // The original goes with clip, but the copy stays because no TempFile holds it.
    EXPECT_FALSE(fs::exists(file));
    EXPECT_TRUE(fs::exists(ToPath(copy)));

    TempFile gone;
    gone.Set(Utf8ToWString(dir.File("never-written.tmp")));
    // A held path with no file behind it gives no copy.
    EXPECT_EQ(gone.CopyToTemp(), L"");
}

} // namespace
