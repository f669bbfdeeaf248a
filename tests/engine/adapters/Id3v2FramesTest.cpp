#include "engine/adapters/Id3v2Frames.h"

#include "tests/support/Id3TestBytes.h"
#include "tests/support/TestSupport.h"

#include <gtest/gtest.h>

using namespace id3test;

namespace {

std::wstring TextOf(const Id3v2Frames& tag, const std::string& id)
{
    const Id3v2Frames::Frame* f = tag.Find(id);
    return f ? Id3v2Frames::GetText(*f) : L"<none>";
}

} // namespace

TEST(Id3v2Frames, DecodesEveryTextEncodingInBothVersions)
{
    // "Жук é" in each encoding; encoding 0 is Windows-1251, where 0xE9 is "й".
    struct Case {
        int m_nEncoding;
        Bytes m_Text;
        std::wstring m_sExpected;
    };
    const Case cases[] = {
        {0, B("\xC6\xF3\xEA \xE9"), L"Жук й"},
        {1, Utf16Bom(u"Жук é"), L"Жук é"},
        {1, Cat({{0xFE, 0xFF}, Utf16BE(u"Жук é")}), L"Жук é"},
        {2, Utf16BE(u"Жук é"), L"Жук é"},
        {3, B("\xD0\x96\xD1\x83\xD0\xBA \xC3\xA9"), L"Жук é"},
    };
    for (int major : {3, 4}) {
        for (const Case& c : cases) {
            Id3v2Frames tag;
            ASSERT_TRUE(tag.Parse(Tag(major, {{"TIT2", TextBody(c.m_nEncoding, c.m_Text)}}, 16)));
            EXPECT_EQ(tag.GetMajorVersion(), major);
            EXPECT_EQ(TextOf(tag, "TIT2"), c.m_sExpected) << "v2." << major << " encoding " << c.m_nEncoding;
        }
    }
}

TEST(Id3v2Frames, ReadsFrameLayoutsOfEachVersion)
{
    // A frame longer than 127 bytes: its size differs between sync-safe and plain.
    const std::string longText(300, 'x');
    {
        Id3v2Frames tag;
        ASSERT_TRUE(tag.Parse(Tag(4, {{"TALB", TextBody(3, B(longText))}, {"TIT2", TextBody(3, B("after"))}})));
        EXPECT_EQ(TextOf(tag, "TALB"), std::wstring(300, L'x'));
        EXPECT_EQ(TextOf(tag, "TIT2"), L"after");
    }
    {
        Id3v2Frames tag;
        ASSERT_TRUE(tag.Parse(Tag(3, {{"TALB", TextBody(0, B(longText))}, {"TIT2", TextBody(0, B("after"))}})));
        EXPECT_EQ(TextOf(tag, "TIT2"), L"after");
    }
    {
        // ID3v2.4 frame unsynchronisation with a data length indicator, and a
        // grouped frame.
        const Bytes unsynced = Cat({BE32(5), TextBody(1, {0xFF, 0x00, 0xFE, 0x41, 0x00})});
        Id3v2Frames tag;
        ASSERT_TRUE(tag.Parse(Tag(4, {{"TIT2", unsynced, 0x03}, {"TPE1", Cat({{7}, TextBody(0, B("grp"))}), 0x40}})));
        EXPECT_EQ(TextOf(tag, "TIT2"), L"A");
        EXPECT_EQ(TextOf(tag, "TPE1"), L"grp");
    }
    {
        // ID3v2.3 unsynchronisation of the whole tag and an extended header.
        Bytes frames = Cat({B("TIT2"), BE32(5), {0, 0}, TextBody(1, {0xFF, 0x00, 0xFE, 0x42, 0x00})});
        Bytes body = Cat({BE32(6), {0, 0, 0, 0, 0, 0}, frames});
        Bytes bytes = Cat({B("ID3"), {3, 0, 0xC0}, SyncSafe(body.size()), body});
        Id3v2Frames tag;
        ASSERT_TRUE(tag.Parse(bytes));
        EXPECT_EQ(TextOf(tag, "TIT2"), L"B");
    }
    {
        // Compressed frames are passed over; a frame running past the tag ends it.
        Bytes truncated = Tag(3, {{"TPE1", TextBody(0, B("zip")), 0x80}, {"TIT2", TextBody(0, B("ok"))},
                                  {"TALB", TextBody(0, B("cut"))}});
        truncated[9] -= 2;
        Id3v2Frames tag;
        ASSERT_TRUE(tag.Parse(truncated));
        EXPECT_EQ(TextOf(tag, "TPE1"), L"<none>");
        EXPECT_EQ(TextOf(tag, "TIT2"), L"ok");
        EXPECT_EQ(TextOf(tag, "TALB"), L"<none>");
    }
    Id3v2Frames none;
    EXPECT_FALSE(none.Parse(B("ID3\x02\x00\x00\x00\x00\x00\x00")));
    EXPECT_FALSE(none.Parse(B("TAG")));
}

TEST(Id3v2Frames, PicksTheCommentWithoutDescriptionAndReadsLinksAndDates)
{
    const Bytes itunes = Cat({{0}, B("eng"), B("iTunNORM"), {0}, B(" 0000021A 00000242")});
    const Bytes plain = Cat({{1}, B("eng"), Utf16Bom(u""), {0, 0}, Utf16Bom(u"Коммент")});
    Id3v2Frames both;
    ASSERT_TRUE(both.Parse(Tag(3, {{"COMM", itunes}, {"COMM", plain}})));
    EXPECT_EQ(TextOf(both, "COMM"), L"Коммент");

    Id3v2Frames described;
    ASSERT_TRUE(described.Parse(Tag(3, {{"COMM", itunes}})));
    EXPECT_EQ(TextOf(described, "COMM"), L" 0000021A 00000242");

    const Bytes utf8Comment = Cat({{3}, B("eng"), B("d"), {0}, B("t\xC3\xA9xt")});
    const Bytes link = Cat({{0}, B("home"), {0}, B("http://example.org/")});
    const Bytes date = TextBody(3, B("2021-05-03"));
    Id3v2Frames v24;
    ASSERT_TRUE(v24.Parse(Tag(4, {{"COMM", utf8Comment}, {"WXXX", link}, {"TDRC", date}})));
    EXPECT_EQ(TextOf(v24, "COMM"), L"téxt");
    EXPECT_EQ(TextOf(v24, "WXXX"), L"http://example.org/");
    EXPECT_EQ(TextOf(v24, "TYER"), L"2021");
}

TEST(Id3v2Frames, ReadsTheTagOfAFile)
{
    Id3v2Frames tag;
    ASSERT_TRUE(tag.Read(WFixturePath("tags-v24-utf8.mp3")));
    EXPECT_EQ(tag.GetMajorVersion(), 4);
    EXPECT_EQ(TextOf(tag, "TIT2"), L"Тест UTF-8");
    EXPECT_EQ(TextOf(tag, "TPE1"), L"Artïst");
    EXPECT_EQ(TextOf(tag, "TYER"), L"2021");
    EXPECT_FALSE(tag.Read(WFixturePath("cbr-128-stereo-notag.mp3")));
    EXPECT_FALSE(tag.Read(L"/nonexistent/file.mp3"));
}
