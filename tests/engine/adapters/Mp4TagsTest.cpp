/*
 * Tests for Mp4Tags, which writes a fixed set of texts from a FileInfoStruct into the iTunes item
 * list of MPEG-4 files and reads all items back as a map of UTF-8 key to text. Each test copies a
 * fixture into a temporary directory, writes, then reads back. Other items must survive, and every
 * media sample must read the same through Mp4File before and after, since writing may move boxes
 * and chunk offsets. Files that cannot be written, such as a non-MP4 file, an empty, truncated or
 * read-only file, or a missing path, must make WriteItems return false and leave the bytes
 * unchanged.
 */
#include "engine/adapters/Mp4Tags.h"

#include "engine/FileInfoStruct.h"
#include "engine/adapters/mp4/Mp4File.h"
#include "tests/support/Mp4TestFiles.h"
#include "tests/support/TestSupport.h"

#include <gtest/gtest.h>

#include <boost/filesystem.hpp>

#include <map>
#include <string>
#include <sys/stat.h>
#include <unistd.h>

namespace fs = boost::filesystem;

namespace {

// Texts to write. The track, BPM and publisher fields are set too, so a test can show they are not
// written as items.
FileInfoStruct NineTexts()
{
    FileInfoStruct info;
    info.m_sAlbum = L"Альбом";
    info.m_sArtist = L"Ärtist";
    info.m_sTitle = L"Title 日本";
    info.m_sComment = L"a comment";
    info.m_sYear = L"2021";
    info.m_sGenre = L"Jazz";
    info.m_sComposer = L"Composer";
    info.m_sCopyright = L"(c) someone";
    // Not written: the record's other texts.
    info.m_sTrack = L"7";
    info.m_sBPM = L"99";
    info.m_sPublisher = L"Publisher";
    // Genre type 0, which together with the check for a gnre box shows that the genre is written
    // only as text.
    info.m_nGenreType = 0;
    return info;
}

// Expected items after writing NineTexts. Each key is split into two literals because
// "\xC2\xA9alb" would read the letter a as part of the hex escape.
const std::map<std::string, std::string> kNineItems = {
    {"\xC2\xA9"
     "alb",
     "Альбом"},
    {"\xC2\xA9"
     "ART",
     "Ärtist"},
    {"\xC2\xA9"
     "nam",
     "Title 日本"},
    {"\xC2\xA9"
     "cmt",
     "a comment"},
    {"\xC2\xA9"
     "day",
     "2021"},
    {"\xC2\xA9"
     "gen",
     "Jazz"},
    {"\xC2\xA9"
     "wrt",
     "Composer"},
    {"cprt", "(c) someone"},
};

// Reads every sample of every track in order, so comparing two results shows that the media data
// is unchanged byte for byte, even if its position in the file moved.
std::vector<std::vector<uint8_t>> AudioSamples(const std::wstring& path)
{
    Mp4File file;
    EXPECT_TRUE(file.Open(path)) << file.GetError();
    std::vector<std::vector<uint8_t>> samples;
    for (size_t t = 0; t < file.GetTracks().size(); ++t)
        for (size_t i = 0; i < file.GetTracks()[t].m_Samples.size(); ++i) {
            std::vector<uint8_t> bytes;
            EXPECT_TRUE(file.ReadSample(t, i, &bytes));
            samples.push_back(bytes);
        }
    return samples;
}

TEST(Mp4Tags, NineItemsRoundTripAndOtherItemsSurvive)
{
    ScopedTempDir dir;
    for (const char* name : {"tagged.m4a", "mono.m4a", "chapters.m4b", "audio-video.mp4", "faststart.m4a"}) {
        SCOPED_TRACE(name);
        const std::string path = dir.File(name);
        ASSERT_TRUE(fs::copy_file(FixturePath(std::string("mp4/") + name), path));
        const std::wstring wpath = dir.WFile(name);
        std::map<std::string, std::string> before;
        ASSERT_TRUE(Mp4Tags::ReadItems(wpath, &before));
        const auto samples = AudioSamples(wpath);

        ASSERT_TRUE(Mp4Tags::WriteItems(wpath, NineTexts()));
        std::map<std::string, std::string> after;
        ASSERT_TRUE(Mp4Tags::ReadItems(wpath, &after));
        // Items that existed before keep their values unless they are among those written, and the
        // written keys take the new values.
        std::map<std::string, std::string> expected = before;
        for (const auto& [key, value] : kNineItems)
            expected[key] = value;
        EXPECT_EQ(after, expected);
        EXPECT_EQ(AudioSamples(wpath), samples);
        // No numeric genre is written.
        EXPECT_EQ(FindBox(ReadFileBytes(path), "moov/udta/meta/ilst/gnre").second, 0u);
    }
}

TEST(Mp4Tags, KeepsTheItemsOfTheTaggedFixture)
{
    ScopedTempDir dir;
    ASSERT_TRUE(fs::copy_file(FixturePath("mp4/tagged.m4a"), dir.File("t.m4a")));
    ASSERT_TRUE(Mp4Tags::WriteItems(dir.WFile("t.m4a"), NineTexts()));
    std::map<std::string, std::string> items;
    ASSERT_TRUE(Mp4Tags::ReadItems(dir.WFile("t.m4a"), &items));
    // These items are not produced from FileInfoStruct, so their values show that WriteItems kept
    // the fixture's own items.
    EXPECT_EQ(items["trkn"], "3/9");
    EXPECT_EQ(items["disk"], "1/2");
    EXPECT_EQ(items["cpil"], "1");
    EXPECT_EQ(items["tmpo"], "120");
    EXPECT_EQ(items["covr"], "1 covers");
    EXPECT_EQ(items["----:com.example:NOTE"], "kept");
    EXPECT_EQ(items.count("\xC2\xA9too"), 1u);

    // When AtomicParsley is installed, an independent reader must also list the rewritten items.
    // Without it, this part is skipped.
    if (HaveTool("AtomicParsley")) {
        std::string listing;
        ASSERT_TRUE(CaptureCommand("AtomicParsley '" + dir.File("t.m4a") + "' -t", &listing));
        for (const char* line : {"Atom \"\xC2\xA9nam\" contains: Title 日本", "Atom \"\xC2\xA9gen\" contains: Jazz",
                                 "Atom \"cprt\" contains: (c) someone", "Atom \"tmpo\" contains: 120",
                                 "Atom \"----\" [com.example;NOTE] contains: kept"})
            EXPECT_NE(listing.find(line), std::string::npos) << line << "\n" << listing;
    }
}

TEST(Mp4Tags, AnEmptyTitleStaysAnEmptyItem)
{
    ScopedTempDir dir;
    ASSERT_TRUE(fs::copy_file(FixturePath("mp4/tagged.m4a"), dir.File("t.m4a")));
    FileInfoStruct info = NineTexts();
    // A cleared title still writes a ©nam item, so it does not remove the item.
    info.m_sTitle.clear();
    ASSERT_TRUE(Mp4Tags::WriteItems(dir.WFile("t.m4a"), info));
    std::map<std::string, std::string> items;
    ASSERT_TRUE(Mp4Tags::ReadItems(dir.WFile("t.m4a"), &items));
    ASSERT_EQ(items.count("\xC2\xA9nam"), 1u);
    EXPECT_EQ(items["\xC2\xA9nam"], "");
    // The item holds one data box with an empty payload: 8 + 8 + 8 bytes.
    EXPECT_EQ(FindBox(ReadFileBytes(dir.File("t.m4a")), "moov/udta/meta/ilst/\xA9nam").second, 24u);
}

TEST(Mp4Tags, CreatesMissingUdta)
{
    ScopedTempDir dir;
    Bytes4 bytes = ReadFileBytes(FixturePath("mp4/mono.m4a"));
    // udta.first is the box's offset in the file. Its four-byte type follows the four-byte size,
    // hence the + 4 below.
    const auto udta = FindBox(bytes, "moov/udta");
    ASSERT_GT(udta.second, 0u);
    // Renamed to free, the old udta is ignored by every reader.
    std::copy_n("free", 4, bytes.begin() + long(udta.first) + 4);
    ASSERT_TRUE(WriteFileBytes(dir.File("a.m4a"), bytes));
    const auto samples = AudioSamples(dir.WFile("a.m4a"));
    ASSERT_TRUE(Mp4Tags::WriteItems(dir.WFile("a.m4a"), NineTexts()));
    std::map<std::string, std::string> items;
    ASSERT_TRUE(Mp4Tags::ReadItems(dir.WFile("a.m4a"), &items));
    // The result equals exactly the written items, so WriteItems built a new udta/meta/ilst and
    // read nothing from the renamed box.
    EXPECT_EQ(items, kNineItems);
    EXPECT_EQ(AudioSamples(dir.WFile("a.m4a")), samples);
}

TEST(Mp4Tags, RefusesWhatItCannotWriteAndLeavesItAsItWas)
{
    ScopedTempDir dir;
    const Bytes4 mono = ReadFileBytes(FixturePath("mp4/mono.m4a"));
    // An ADTS stream, plain text, an empty file and the first half of a valid file: none of them
    // can be opened as an MPEG-4 file.
    const std::pair<const char*, Bytes4> cases[] = {
        {"adts.aac", ReadFileBytes(FixturePath("mp4/adts.aac"))},
        {"text.m4a", Bytes4(400, 'x')},
        {"empty.m4a", Bytes4{}},
        {"cut.m4a", Bytes4(mono.begin(), mono.begin() + long(mono.size() / 2))},
    };
    for (const auto& [name, bytes] : cases) {
        SCOPED_TRACE(name);
        ASSERT_TRUE(WriteFileBytes(dir.File(name), bytes));
        EXPECT_FALSE(Mp4Tags::WriteItems(dir.WFile(name), NineTexts()));
        // A refusal must leave the file exactly as it was, not partly rewritten.
        EXPECT_EQ(ReadFileBytes(dir.File(name)), bytes);
    }
    EXPECT_FALSE(Mp4Tags::WriteItems(dir.WFile("missing.m4a"), NineTexts()));
}

TEST(Mp4Tags, ReadOnlyFileGivesFalse)
{
    ScopedTempDir dir;
    ASSERT_TRUE(fs::copy_file(FixturePath("mp4/mono.m4a"), dir.File("ro.m4a")));
    ASSERT_EQ(::chmod(dir.File("ro.m4a").c_str(), 0444), 0);
    // Some users, such as root, can still write to a file with mode 0444, and then the refusal
    // cannot be tested.
    if (::access(dir.File("ro.m4a").c_str(), W_OK) == 0)
        GTEST_SKIP() << "this user may write read-only files";
    const Bytes4 before = ReadFileBytes(dir.File("ro.m4a"));
    EXPECT_FALSE(Mp4Tags::WriteItems(dir.WFile("ro.m4a"), NineTexts()));
    EXPECT_EQ(ReadFileBytes(dir.File("ro.m4a")), before);
}

} // namespace
