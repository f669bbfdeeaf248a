/*
 * Checks Id3File, which links an ID3_Tag to a path and writes ID3v2 updates into an audio file. A
 * tag that no longer fits is written by rewriting the file through a temporary copy in the folder
 * set by ID3_SetTempFolder, and one that fits the old padded size is written in place. A rewrite
 * that cannot be done leaves the file as it was. Each test creates its own temp folder in SetUp
 * and clears the setting in TearDown, UpdateTitle performs one title update as the writer does,
 * and TitleOf reads the title back through Id3TagMapper.
 */
#include "engine/adapters/Id3File.h"

#include "engine/StringConv.h"
#include "engine/adapters/Id3TagMapper.h"
#include "tests/support/Id3TestBytes.h"
#include "tests/support/TestSupport.h"

#include <gtest/gtest.h>

#include <id3/tag.h>

#include <boost/filesystem.hpp>

#include <sys/stat.h>
#include <unistd.h>

using namespace id3test;
namespace fs = boost::filesystem;

namespace {

class Id3FileTest : public ::testing::Test {
protected:
    void SetUp() override
    {
        m_sTempFolder = m_Dir.File("id3tmp");
        fs::create_directory(m_sTempFolder);
        ID3_SetTempFolder(Utf8ToWString(m_sTempFolder));
    }
    void TearDown() override { ID3_SetTempFolder(L""); }

    std::string MakeAudio(const std::string& path)
    {
        WriteFileBytes(path, ReadFileBytes(FixturePath("cbr-128-stereo-notag.mp3")));
        return path;
    }

    // One ID3v2 update of a title, as the writer makes it.
    unsigned UpdateTitle(const std::string& path, const std::wstring& title)
    {
        ID3_Tag tag;
        Id3File file(tag);
        file.Link(Utf8ToWString(path), Id3File::kId3v2);
        Id3TagMapper::SetId3Frame(tag, ID3FID_TITLE, title, false);
        // Update's result reports the tag types written: kId3v2 on success, 0 when nothing was
        // written.
        return file.Update(Id3File::kId3v2);
    }

    std::wstring TitleOf(const std::string& path)
    {
        FileInfoStruct info;
        Id3TagMapper::ReadTags(Utf8ToWString(path), info);
        return info.m_sTitle;
    }

    size_t CountFiles(const std::string& folder)
    {
        size_t n = 0;
        for (auto it = fs::directory_iterator(folder); it != fs::directory_iterator(); ++it)
            ++n;
        return n;
    }

    static size_t TagSize(const Bytes& file)
    {
        // Reads the header without checking it, so it is used only on files just given a tag.
        return 10 + ((size_t(file[6]) << 21) | (size_t(file[7]) << 14) | (size_t(file[8]) << 7) | file[9]);
    }

    ScopedTempDir m_Dir;
    std::string m_sTempFolder;
};

} // namespace

TEST_F(Id3FileTest, AGrownTagRewritesTheFileThroughATemporaryCopy)
{
    const std::string path = MakeAudio(m_Dir.File("part.mp3"));
    ::chmod(path.c_str(), 0640);
    const Bytes before = ReadFileBytes(path);
    EXPECT_EQ(UpdateTitle(path, L"Новый"), Id3File::kId3v2);
    const Bytes after = ReadFileBytes(path);
    const size_t tagSize = TagSize(after);
    // The new tag goes in front, and the audio after it must match the old file byte for byte.
    ASSERT_EQ(after.size(), tagSize + before.size());
    EXPECT_TRUE(std::equal(before.begin(), before.end(), after.begin() + static_cast<long>(tagSize)));
    EXPECT_EQ(TitleOf(path), L"Новый");
    // An empty folder means the temporary copy was renamed or removed.
    EXPECT_EQ(CountFiles(m_sTempFolder), 0u);
    struct stat st {};
    ASSERT_EQ(::stat(path.c_str(), &st), 0);
    EXPECT_EQ(st.st_mode & 0777, 0640u);

    // A second title of another size but the same padded tag size: written in
    // place, which works even with no usable temp folder.
    ID3_SetTempFolder(m_Dir.WFile("no/such/folder"));
    EXPECT_EQ(UpdateTitle(path, L"Second title"), Id3File::kId3v2);
    const Bytes inPlace = ReadFileBytes(path);
    EXPECT_EQ(inPlace.size(), after.size());
    EXPECT_TRUE(std::equal(before.begin(), before.end(), inPlace.begin() + static_cast<long>(tagSize)));
    EXPECT_EQ(TitleOf(path), L"Second title");
}

TEST_F(Id3FileTest, AShrunkTagLeavesNoStaleBytes)
{
    // An old tag with 6000 bytes of padding; the new one is rendered smaller.
    const Bytes audio = ReadFileBytes(FixturePath("cbr-128-stereo-notag.mp3"));
    const std::string path = m_Dir.File("big.mp3");
    WriteFileBytes(path, Cat({Tag(3, {{"TIT2", TextBody(0, B("Old"))}}, 6000), audio}));
    EXPECT_EQ(UpdateTitle(path, L"New"), Id3File::kId3v2);
    const Bytes after = ReadFileBytes(path);
    const size_t tagSize = TagSize(after);
    // Smaller than the old padding, and the size check below leaves no room for the old tag's
    // bytes between the new tag and the audio.
    ASSERT_LT(tagSize, 6000u);
    ASSERT_EQ(after.size(), tagSize + audio.size());
    EXPECT_TRUE(std::equal(audio.begin(), audio.end(), after.begin() + static_cast<long>(tagSize)));
    EXPECT_EQ(TitleOf(path), L"New");
}

TEST_F(Id3FileTest, AFailedRewriteLeavesTheFileAsItWas)
{
    const std::string path = MakeAudio(m_Dir.File("part.mp3"));
    const Bytes before = ReadFileBytes(path);
    // An untagged file must be rewritten, so both a missing folder and a path to a regular file
    // make the update fail.
    for (const std::string& folder : {m_Dir.File("no/such/folder"), path /* a file, not a folder */}) {
        ID3_SetTempFolder(Utf8ToWString(folder));
        EXPECT_EQ(UpdateTitle(path, L"Title"), 0u) << folder;
        EXPECT_EQ(ReadFileBytes(path), before) << folder;
    }
    EXPECT_EQ(CountFiles(m_Dir.Path()), 2u); // part.mp3 and the temp folder
}

TEST_F(Id3FileTest, TemporaryNames)
{
    ID3_SetTempFolder(L"/tmp/x");
    // The template is the temp folder, one slash, the file's own name and ".XXXXXX".
    EXPECT_EQ(Id3File::MakeTempTemplate(L"/music/part.mp3"), L"/tmp/x/part.mp3.XXXXXX");
    ID3_SetTempFolder(L"/tmp/x/");
    // A trailing slash on the folder is not doubled.
    EXPECT_EQ(Id3File::MakeTempTemplate(L"/music/part.mp3"), L"/tmp/x/part.mp3.XXXXXX");
    // A name without a folder gets a template without one, even though a temp folder is set.
    EXPECT_EQ(Id3File::MakeTempTemplate(L"part.mp3"), L"part.mp3.XXXXXX");
    ID3_SetTempFolder(L"");
    // With no temp folder, the template sits next to the file.
    EXPECT_EQ(Id3File::MakeTempTemplate(L"/music/part.mp3"), L"/music/part.mp3.XXXXXX");
}

TEST_F(Id3FileTest, ABareNameGetsItsTemporaryFileNextToIt)
{
    MakeAudio(m_Dir.File("bare.mp3"));
    // The temp folder does not exist, so success relies on a bare name getting its template next
    // to the file.
    ID3_SetTempFolder(m_Dir.WFile("no/such/folder"));
    char old[4096];
    ASSERT_NE(::getcwd(old, sizeof old), nullptr);
    ASSERT_EQ(::chdir(m_Dir.Path().c_str()), 0);
    const unsigned written = UpdateTitle("bare.mp3", L"Bare");
    const std::wstring title = TitleOf("bare.mp3");
    // The old directory is restored before any expectation, so the working directory is back even
    // when a check fails.
    ASSERT_EQ(::chdir(old), 0);
    EXPECT_EQ(written, Id3File::kId3v2);
    EXPECT_EQ(title, L"Bare");
    // bare.mp3 and the id3tmp folder only: no temporary file is left behind.
    EXPECT_EQ(CountFiles(m_Dir.Path()), 2u);
}

TEST_F(Id3FileTest, NonAsciiNames)
{
    const std::string path = MakeAudio(m_Dir.File("Ёлка 日本 é.mp3"));
    const size_t before = ReadFileBytes(path).size();
    EXPECT_EQ(UpdateTitle(path, L"Ёлка"), Id3File::kId3v2);
    EXPECT_EQ(TitleOf(path), L"Ёлка");
    // The untagged file grows by the new tag.
    EXPECT_GT(ReadFileBytes(path).size(), before);
    EXPECT_EQ(CountFiles(m_sTempFolder), 0u);
}

TEST_F(Id3FileTest, TheTemporaryNameMayHave1025Characters)
{
    // The limit counts characters: a Cyrillic name is twice as long in UTF-8.
    std::string folder = m_Dir.Path();
    // Components of at most 200 ASCII bytes stay under the usual 255-byte name limit; the loop
    // ends with a folder of 880 to about 891 bytes, and characters equal bytes.
    while (folder.size() < 880)
        folder += "/" + std::string(std::min<size_t>(200, 890 - folder.size()), 'd');
    fs::create_directories(folder);
    ID3_SetTempFolder(Utf8ToWString(folder));
    const size_t folderChars = Utf8ToWString(folder).size();
    for (size_t baseChars : {size_t(1018), size_t(1019)}) {
        // base = folder + "/" + name; name = Cyrillic letters + ".mp3"
        const size_t letters = baseChars - folderChars - 1 - 4;
        std::string name;
        for (size_t i = 0; i < letters; ++i)
            name += "ж";
        name += ".mp3";
        ASSERT_LE(name.size(), 255u);
        const std::string path = MakeAudio(m_Dir.File(name));
        // The seven characters ".XXXXXX" make templates of 1025 and 1026 characters.
        ASSERT_EQ(Id3File::MakeTempTemplate(Utf8ToWString(path)).size(), baseChars + 7);
        const Bytes before = ReadFileBytes(path);
        const unsigned written = UpdateTitle(path, L"Long");
        // A 1025-character template works; at 1026 the update fails and the file is unchanged.
        if (baseChars == 1018) {
            EXPECT_EQ(written, Id3File::kId3v2);
            EXPECT_EQ(TitleOf(path), L"Long");
        } else {
            EXPECT_EQ(written, 0u);
            EXPECT_EQ(ReadFileBytes(path), before);
        }
        fs::remove(path);
    }
}

TEST_F(Id3FileTest, UpdateNeedsAName)
{
    ID3_Tag tag;
    Id3File file(tag);
    // Without a name both Link and Update report 0.
    EXPECT_EQ(file.Link(L"", Id3File::kId3v2), 0u);
    EXPECT_EQ(file.Update(Id3File::kId3v2), 0u);
    // A missing file is created.
    const std::string path = m_Dir.File("new.mp3");
    // The path does not exist yet, and Update creates the file.
    file.Link(Utf8ToWString(path), Id3File::kId3v2);
    Id3TagMapper::SetId3Frame(tag, ID3FID_TITLE, L"New", false);
    EXPECT_EQ(file.Update(Id3File::kId3v2), Id3File::kId3v2);
    EXPECT_EQ(TitleOf(path), L"New");
}
