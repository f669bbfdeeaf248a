/*
 * Checks Id3TagMapper, which reads tags into a FileInfoStruct and writes them back as an ID3v2.3
 * tag before the audio plus a 128-byte ID3v1 block after it. Reading prefers ID3v2, fills gaps
 * from ID3v1, decodes every ID3v2 text encoding and picks one comment; writing stores ID3v2 texts
 * in UTF-16, drops frames whose text is empty, and gives ID3v1 a Windows-1251 or Latin-1 form of
 * each text or a blank. Test files are built from the untagged fixture plus hand-made tag bytes
 * from Id3TestBytes, and results are checked both as raw bytes and as id3lib and ffprobe read
 * them. Each test sets the ID3 temp folder to its own directory and clears it afterwards.
 */
#include "engine/adapters/Id3TagMapper.h"

#include "engine/StringConv.h"
#include "engine/adapters/Id3File.h"
#include "tests/support/Id3TestBytes.h"
#include "tests/support/TestSupport.h"

#include <gtest/gtest.h>

#include <id3/tag.h>

#include <boost/filesystem/operations.hpp>

#include <algorithm>
#include <cstdio>
#include <cstdlib>
#include <memory>

using namespace id3test;

namespace {

class Id3TagMapperTest : public ::testing::Test {
protected:
    void SetUp() override { ID3_SetTempFolder(m_Dir.WPath()); }
    void TearDown() override { ID3_SetTempFolder(L""); }

    // A part-like file: frames only, no tags.
    std::string MakeAudio(const std::string& name, const Bytes& before = {}, const Bytes& after = {})
    {
        const std::string path = m_Dir.File(name);
        WriteFileBytes(path, Cat({before, ReadFileBytes(FixturePath("cbr-128-stereo-notag.mp3")), after}));
        return path;
    }

    FileInfoStruct Read(const std::string& path)
    {
        FileInfoStruct info;
        Id3TagMapper::ReadTags(Utf8ToWString(path), info);
        return info;
    }

    ScopedTempDir m_Dir;
};

// The text of a frame as id3lib's own getters give it.
std::wstring LibraryText(ID3_Tag& tag, ID3_FrameID id)
{
    return Id3TagMapper::ReadTagText(tag, id, nullptr);
}

// The pointer points into hay and stays valid only while hay is alive and unchanged.
const unsigned char* FindBytes(const Bytes& hay, const std::string& needle)
{
    auto it = std::search(hay.begin(), hay.end(), needle.begin(), needle.end());
    return it == hay.end() ? nullptr : &*it;
}

// Every field set, with texts in several scripts, so round trips cover every encoding path.
FileInfoStruct FullInfo()
{
    FileInfoStruct info;
    info.m_sTitle = L"Заголовок";
    info.m_sArtist = L"日本の歌手";
    info.m_sAlbum = L"Album Ünïcode";
    info.m_sComment = L"Комментарий";
    info.m_sGenre = L"Speech";
    info.m_sTrack = L"7";
    info.m_sYear = L"2024";
    info.m_sPartOfSet = L"1/2";
    info.m_sBPM = L"120";
    info.m_sComposer = L"Композитор";
    info.m_sPublisher = L"Publisher";
    info.m_sCopyright = L"© 2024";
    info.m_sURL = L"http://example.org/a?b=1";
    return info;
}

} // namespace

TEST_F(Id3TagMapperTest, ReadsTheFixtureTags)
{
    struct Case {
        const char* m_sFile;
        std::wstring m_sTitle, m_sArtist, m_sAlbum, m_sYear;
    };
    const Case cases[] = {
        {"tags-v23-utf16.mp3", L"Заголовок 日本", L"Исполнитель", L"Альбом", L"2019"},
        {"tags-v23-ffmpeg.mp3", L"Café", L"Ärtist", L"Älbum", L"2020"},
        {"tags-v24-utf8.mp3", L"Тест UTF-8", L"Artïst", L"Album", L"2021"},
        {"tags-v1-only.mp3", L"Title V1", L"Artist V1", L"Album V1", L"1999"},
    };
    for (const Case& c : cases) {
        const FileInfoStruct info = Read(FixturePath(c.m_sFile));
        EXPECT_EQ(info.m_sTitle, c.m_sTitle) << c.m_sFile;
        EXPECT_EQ(info.m_sArtist, c.m_sArtist) << c.m_sFile;
        EXPECT_EQ(info.m_sAlbum, c.m_sAlbum) << c.m_sFile;
        EXPECT_EQ(info.m_sYear, c.m_sYear) << c.m_sFile;
    }
    const FileInfoStruct lame = Read(FixturePath("tags-v23-utf16.mp3"));
    EXPECT_EQ(lame.m_sComment, L"a comment");
    EXPECT_EQ(lame.m_sTrack, L"3");
    // This fixture's ID3v1 genre stays empty.
    EXPECT_TRUE(lame.m_sGenreV1.empty());
}

TEST_F(Id3TagMapperTest, Id3v2WinsId3v1FillsGapsAndOnlyV2RowsAreReplaced)
{
    // The ID3v2 tag has a title and TPOS; the ID3v1 block adds a title, artist and year.
    const Bytes v2 = Tag(3, {{"TIT2", TextBody(0, B("A"))}, {"TPOS", TextBody(0, B("1/2"))}}, 32);
    const std::string both = MakeAudio("both.mp3", v2, V1("B", "Artist B", "", "1999"));
    FileInfoStruct info = Read(both);
    // Title from ID3v2; artist and year, which ID3v2 lacks, from ID3v1.
    EXPECT_EQ(info.m_sTitle, L"A");
    EXPECT_EQ(info.m_sArtist, L"Artist B");
    EXPECT_EQ(info.m_sYear, L"1999");
    EXPECT_EQ(info.m_sPartOfSet, L"1/2");

    EXPECT_EQ(Read(MakeAudio("v1.mp3", {}, V1("B", "", "", ""))).m_sTitle, L"B");

    // A second read of the same record: common texts stay, TPOS follows the file.
    WriteFileBytes(both, Cat({Tag(3, {{"TIT2", TextBody(0, B("New"))}}, 32),
                              ReadFileBytes(FixturePath("cbr-128-stereo-notag.mp3"))}));
    // Read into the record already filled above, not a fresh one.
    Id3TagMapper::ReadTags(Utf8ToWString(both), info);
    // The filled title stays A although the file now says New, while TPOS, which only ID3v2
    // carries, is cleared to match the file.
    EXPECT_EQ(info.m_sTitle, L"A");
    EXPECT_TRUE(info.m_sPartOfSet.empty());
}

TEST_F(Id3TagMapperTest, ReadsEveryEncodingAndTheRightComment)
{
    // id3lib keeps encodings 0 and 1; UTF-16BE, UTF-8 and a UTF-8 comment
    // come from our own frame reader.
    const Bytes itunes = Cat({{0}, B("eng"), B("iTunNORM"), {0}, B(" 0000021A")});
    // Encoding 1 with an empty description; the comment before it has a description and is passed
    // over.
    const Bytes plain = Cat({{1}, B("eng"), Utf16Bom(u""), {0, 0}, Utf16Bom(u"Коммент")});
    // Encoding 3, with UTF-8 in both the description and the text.
    const Bytes utf8Comment = Cat({{3}, B("eng"), {0}, B("\xD0\xAF utf8")});
    const Bytes tag = Tag(3,
                          {{"TIT2", TextBody(2, Utf16BE(u"Титул"))},
                           {"TPE1", TextBody(3, B("\xC3\x84rtist"))},
                           {"TALB", TextBody(0, B("Caf\xE9"))},
                           {"TCOM", TextBody(1, Utf16Bom(u"Композитор"))},
                           {"COMM", itunes},
                           {"COMM", plain},
                           {"WXXX", Cat({{0}, {0}, B("http://example.org/")})}},
                          64);
    // One frame for each ID3v2 text encoding: 0 in TALB, 1 in TCOM, 2 in TIT2, 3 in TPE1.
    const FileInfoStruct info = Read(MakeAudio("enc.mp3", tag));
    EXPECT_EQ(info.m_sTitle, L"Титул");
    EXPECT_EQ(info.m_sArtist, L"Ärtist");
    EXPECT_EQ(info.m_sAlbum, L"Cafй"); // eight-bit text is Windows-1251
    EXPECT_EQ(info.m_sComposer, L"Композитор");
    EXPECT_EQ(info.m_sComment, L"Коммент");
    EXPECT_EQ(info.m_sURL, L"http://example.org/");

    const FileInfoStruct utf8 = Read(MakeAudio("c8.mp3", Tag(3, {{"COMM", utf8Comment}}, 16)));
    EXPECT_EQ(utf8.m_sComment, L"Я utf8");

    // The title is looked up first, which leaves id3lib's cursor behind it:
    // the comment search still starts at the first frame.
    const Bytes first = Cat({{0}, B("eng"), B("a"), {0}, B("first")});
    const Bytes second = Cat({{0}, B("eng"), B("b"), {0}, B("second")});
    const FileInfoStruct described = Read(MakeAudio(
        "described.mp3",
        Tag(3, {{"COMM", first}, {"TIT2", TextBody(0, B("T"))}, {"COMM", second}, {"TCOM", TextBody(0, B("C"))}}, 16)));
    EXPECT_EQ(described.m_sTitle, L"T");
    EXPECT_EQ(described.m_sComment, L"first");
}

TEST_F(Id3TagMapperTest, WrittenTagsReadBackThroughId3libAndOurReader)
{
    const std::string path = MakeAudio("part.mp3");
    const Bytes audio = ReadFileBytes(path);
    const FileInfoStruct info = FullInfo();
    ASSERT_TRUE(Id3TagMapper::WriteTags(Utf8ToWString(path), info));

    // tag + the audio as it was + a 128-byte ID3v1 block.
    const Bytes file = ReadFileBytes(path);
    // At least the audio, a 128-byte ID3v1 block and a 10-byte header.
    ASSERT_GT(file.size(), audio.size() + 128 + 10);
    // The header's version bytes 03 00 mark ID3v2.3.
    EXPECT_EQ(std::string(file.begin(), file.begin() + 5), std::string("ID3\x03\x00", 5));
    const size_t tagSize = 10 + ((size_t(file[6]) << 21) | (size_t(file[7]) << 14) | (size_t(file[8]) << 7) | file[9]);
    // Nothing else may appear between the tag, the unchanged audio and the final block.
    ASSERT_EQ(file.size(), tagSize + audio.size() + 128);
    EXPECT_TRUE(std::equal(audio.begin(), audio.end(), file.begin() + static_cast<long>(tagSize)));
    const Bytes v1(file.end() - 128, file.end());
    EXPECT_EQ(std::string(v1.begin(), v1.begin() + 3), "TAG");
    // The Cyrillic title as Windows-1251, the Japanese artist blank, no genre.
    EXPECT_EQ(std::string(v1.begin() + 3, v1.begin() + 12), "\xC7\xE0\xE3\xEE\xEB\xEE\xE2\xEE\xEA");
    // Offset 33 starts the artist field; zero means blank.
    EXPECT_EQ(v1[33], 0);
    // The last byte is the ID3v1 genre, 0xFF meaning none, and byte 126 holds the track number.
    EXPECT_EQ(v1[127], 0xFF);
    EXPECT_EQ(v1[126], 7);

    // Every text frame in UTF-16; the comment in English, its empty
    // description with a byte-order mark.
    const Bytes tagBytes(file.begin(), file.begin() + static_cast<long>(tagSize));
    const unsigned char* comm = FindBytes(tagBytes, "COMM");
    ASSERT_NE(comm, nullptr);
    // The 10-byte frame header is skipped, leaving the first ten bytes of the frame body.
    const Bytes commStart(comm + 10, comm + 20);
    // Encoding 1, language "eng", the description as a byte-order mark and a two-byte terminator,
    // then the byte-order mark that starts the text.
    EXPECT_EQ(commStart, Cat({{1}, B("eng"), {0xFF, 0xFE, 0, 0, 0xFF, 0xFE}}));

    ID3_Tag tag;
    tag.Link(path.c_str(), ID3TT_ID3V2);
    std::unique_ptr<ID3_Tag::Iterator> it(tag.CreateIterator());
    int textFrames = 0;
    while (ID3_Frame* frame = it->GetNext()) {
        // The URL frame is skipped; every other frame must declare encoding 1.
        if (frame->GetID() == ID3FID_WWWUSER)
            continue;
        ASSERT_NE(frame->GetField(ID3FN_TEXTENC), nullptr);
        EXPECT_EQ(frame->GetField(ID3FN_TEXTENC)->Get(), 1u) << frame->GetTextID();
        ++textFrames;
    }
    // Twelve of the thirteen fields are text frames; the URL is the thirteenth.
    EXPECT_EQ(textFrames, 12);
    EXPECT_EQ(LibraryText(tag, ID3FID_TITLE), L"Заголовок");
    EXPECT_EQ(LibraryText(tag, ID3FID_LEADARTIST), L"日本の歌手");
    EXPECT_EQ(LibraryText(tag, ID3FID_COMMENT), L"Комментарий");
    EXPECT_EQ(LibraryText(tag, ID3FID_COPYRIGHT), L"© 2024");
    tag.Clear();

    // All thirteen fields must come back through ReadTags exactly as written, the genre included.
    FileInfoStruct back = Read(path);
    EXPECT_EQ(back.m_sTitle, info.m_sTitle);
    EXPECT_EQ(back.m_sArtist, info.m_sArtist);
    EXPECT_EQ(back.m_sAlbum, info.m_sAlbum);
    EXPECT_EQ(back.m_sComment, info.m_sComment);
    EXPECT_EQ(back.m_sGenre, info.m_sGenre);
    EXPECT_EQ(back.m_sTrack, info.m_sTrack);
    EXPECT_EQ(back.m_sYear, info.m_sYear);
    EXPECT_EQ(back.m_sPartOfSet, info.m_sPartOfSet);
    EXPECT_EQ(back.m_sBPM, info.m_sBPM);
    EXPECT_EQ(back.m_sComposer, info.m_sComposer);
    EXPECT_EQ(back.m_sPublisher, info.m_sPublisher);
    EXPECT_EQ(back.m_sCopyright, info.m_sCopyright);
    EXPECT_EQ(back.m_sURL, info.m_sURL);

    // The ID3v1 tag alone gives the Cyrillic title back.
    tag.Link(path.c_str(), ID3TT_ID3V1);
    EXPECT_EQ(LibraryText(tag, ID3FID_TITLE), L"Заголовок");
    // The Japanese artist has no eight-bit form, so the ID3v1 block keeps it blank.
    EXPECT_EQ(LibraryText(tag, ID3FID_LEADARTIST), L"");
}

TEST_F(Id3TagMapperTest, AnEmptyTextRemovesItsFrame)
{
    const std::string path = MakeAudio("part.mp3");
    FileInfoStruct info = FullInfo();
    info.m_sArtist = L"Artist";
    ASSERT_TRUE(Id3TagMapper::WriteTags(Utf8ToWString(path), info));
    info.m_sTitle.clear();
    info.m_sComment.clear();
    info.m_sURL.clear();
    // The second write starts from a file that already has a full tag, so it must remove frames
    // rather than only leave them out.
    ASSERT_TRUE(Id3TagMapper::WriteTags(Utf8ToWString(path), info));

    ID3_Tag tag;
    tag.Link(path.c_str(), ID3TT_ID3V2);
    EXPECT_EQ(tag.Find(ID3FID_TITLE), nullptr);
    EXPECT_EQ(tag.Find(ID3FID_COMMENT), nullptr);
    EXPECT_EQ(tag.Find(ID3FID_WWWUSER), nullptr);
    EXPECT_NE(tag.Find(ID3FID_LEADARTIST), nullptr);
    tag.Clear();
    tag.Link(path.c_str(), ID3TT_ID3V1);
    EXPECT_EQ(tag.Find(ID3FID_TITLE), nullptr);
    const Bytes file = ReadFileBytes(path);
    ASSERT_GE(file.size(), 128u);
    const Bytes v1(file.end() - 128, file.end());
    // Offset 3 starts the ID3v1 title field.
    EXPECT_EQ(v1[3], 0); // blank title
    EXPECT_EQ(std::string(v1.begin() + 33, v1.begin() + 39), "Artist");
    // An empty ID3v2 title reads back empty; no old text reappears from the ID3v1 block.
    EXPECT_EQ(Read(path).m_sTitle, L"");
}

TEST_F(Id3TagMapperTest, AnId3v1BlockAtTheEndIsRewrittenInPlace)
{
    const std::string path = MakeAudio("end.mp3", {}, V1("Source", "Src", "", "2000"));
    const size_t before = ReadFileBytes(path).size();
    FileInfoStruct info;
    info.m_sTitle = L"日本"; // no Windows-1251 form: the old title must not stay
    ASSERT_TRUE(Id3TagMapper::WriteTags(Utf8ToWString(path), info));
    const Bytes file = ReadFileBytes(path);
    ASSERT_GE(file.size(), 128u);
    const size_t tagSize = 10 + ((size_t(file[6]) << 21) | (size_t(file[7]) << 14) | (size_t(file[8]) << 7) | file[9]);
    // The file grows only by the new ID3v2 tag, so the old end block was replaced, not appended
    // to.
    ASSERT_EQ(file.size(), before + tagSize);
    const Bytes v1(file.end() - 128, file.end());
    EXPECT_EQ(std::string(v1.begin(), v1.begin() + 3), "TAG");
    EXPECT_EQ(v1[3], 0);
    // The artist is blank because the record has none; the old block's artist is not carried over.
    EXPECT_EQ(v1[33], 0);
    // Searched between the new tag and the new end block, so no copy of the old block remains.
    EXPECT_EQ(FindBytes(Bytes(file.begin() + static_cast<long>(tagSize), file.end() - 128), "TAGSource"), nullptr);
    EXPECT_EQ(Read(path).m_sTitle, L"日本");

    // Unlike Id3File::Update, WriteTags fails on a missing file and does not create it.
    EXPECT_FALSE(Id3TagMapper::WriteTags(m_Dir.WFile("missing.mp3"), info));
    EXPECT_FALSE(boost::filesystem::exists(m_Dir.File("missing.mp3")));
}

TEST_F(Id3TagMapperTest, OtherReadersAcceptTheWrittenTags)
{
    // Skipped where ffprobe is absent, so the test does not fail on machines without it.
    if (std::system("command -v ffprobe >/dev/null 2>&1") != 0)
        GTEST_SKIP() << "ffprobe not installed";
    const std::string path = MakeAudio("probe.mp3");
    ASSERT_TRUE(Id3TagMapper::WriteTags(Utf8ToWString(path), FullInfo()));
    const std::string cmd = "ffprobe -hide_banner -loglevel warning -show_entries format_tags=title,artist,comment "
                            "-of default=nw=1 '"
                            + path + "' 2>&1";
    std::string out;
    if (FILE* p = popen(cmd.c_str(), "r")) {
        char buf[512];
        while (fgets(buf, sizeof buf, p))
            out += buf;
        pclose(p);
    }
    EXPECT_NE(out.find("TAG:title=Заголовок"), std::string::npos) << out;
    EXPECT_NE(out.find("TAG:artist=日本の歌手"), std::string::npos) << out;
    EXPECT_NE(out.find("TAG:comment=Комментарий"), std::string::npos) << out;
    // No warning in the output may mention a byte-order mark.
    EXPECT_EQ(out.find("BOM"), std::string::npos) << out;
}

TEST_F(Id3TagMapperTest, Id3v1TextsGoAsWindows1251ElseAsLatin1ElseBlank)
{
    const std::string longLatin = "Tr\xE8s longue chanson d'\xE9t\xE9 \xE0 Montr\xE9"
                                  "al";
    const struct {
        const char* what;
        std::wstring text;
        std::string bytes; // the title field up to its first zero byte
    } cases[] = {
        {"Latin-1 letters", L"Café Ünïcødé",
         "Caf\xE9 \xDCn\xEF"
         "c\xF8"
         "d\xE9"},
        {"Cyrillic", L"Жук", "\xC6\xF3\xEA"},
        {"signs both code pages hold", L"«©»", "\xAB\xA9\xBB"},
        {"Latin-1 past 30 bytes", L"Très longue chanson d'été à Montréal", longLatin.substr(0, 30)},
        {"Cyrillic and Latin-1 letters", L"Жук é", ""},
        {"neither code page", L"日本", ""},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.what);
        FileInfoStruct info;
        info.m_sTitle = c.text;
        info.m_sArtist = L"Zoë";
        info.m_sTrack = L"3";
        info.m_sComment = L"Ça va";
        // RenderTag with true gives the 128-byte ID3v1 block alone.
        const Bytes v1 = Id3TagMapper::RenderTag(info, true);
        ASSERT_EQ(v1.size(), 128u);
        EXPECT_EQ(std::string(v1.begin(), v1.begin() + 3), "TAG");
        const std::string title(v1.begin() + 3, v1.begin() + 33);
        // The title field is the 30 bytes from offset 3; only bytes before its first zero are
        // compared.
        EXPECT_EQ(title.substr(0, title.find('\0')), c.bytes);
        // The artist takes the same choice of code page, followed by a zero.
        EXPECT_EQ(std::string(v1.begin() + 33, v1.begin() + 37), std::string("Zo\xEB\0", 4));
        // The comment field starts at offset 97.
        EXPECT_EQ(std::string(v1.begin() + 97, v1.begin() + 103), std::string("\xC7"
                                                                              "a va\0",
                                                                              6));
        // Byte 125 zero and byte 126 the track number: the ID3v1.1 layout.
        EXPECT_EQ(v1[125], 0);
        EXPECT_EQ(v1[126], 3);
    }

    // Written into a part, the ID3v2 title stays the whole text.
    const std::string path = MakeAudio("cafe.mp3");
    FileInfoStruct info;
    info.m_sTitle = L"Café Ünïcødé";
    ASSERT_TRUE(Id3TagMapper::WriteTags(Utf8ToWString(path), info));
    const Bytes file = ReadFileBytes(path);
    // The ID3v1 title sits 3 bytes into the final 128-byte block, that is from end - 125, and
    // takes 12 bytes here.
    EXPECT_EQ(std::string(file.end() - 125, file.end() - 113), "Caf\xE9 \xDCn\xEF"
                                                               "c\xF8"
                                                               "d\xE9");
    // ReadTags returns the whole ID3v2 title, not the eight-bit form.
    EXPECT_EQ(Read(path).m_sTitle, L"Café Ünïcødé");
}
