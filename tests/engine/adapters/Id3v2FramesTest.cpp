/*
 * Tests for Id3v2Frames, which parses ID3v2.3 and ID3v2.4 tags from memory or from a file. The
 * cases cover every text encoding, both frame size layouts, unsynchronisation, extended headers,
 * grouped and compressed frames, and lookups of comments, links and dates. Tags are built in
 * memory with the Id3TestBytes helpers and passed to Parse, or put in front of a tagless MP3
 * fixture and loaded with Read. IsSafeForId3lib is checked on the same files: it says whether a
 * run of tags may go to id3lib and how many bytes the run covers, while Id3v2Frames still reads
 * what titles it can. The last test limits peak memory when a header claims a tag far larger than
 * its file.
 */
#include "engine/adapters/Id3v2Frames.h"

#include "engine/StringConv.h"
#include "tests/support/Id3TestBytes.h"
#include "tests/support/TestSupport.h"

#include <gtest/gtest.h>

#include <sys/resource.h>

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
    // Each encoding case is run under both major versions, because the frame header layout differs
    // between them while the text decoding must not.
    for (int major : {3, 4}) {
        for (const Case& c : cases) {
            Id3v2Frames tag;
            // Parse must succeed and Find must return the decoded title, whatever the version or
            // encoding.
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
        // TIT2 follows the long TALB, so reading "after" proves the reader stepped over TALB's
        // size in the right layout for each version.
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
        // In ID3v2.3 the extended header's size of 6 does not count its own four size bytes, so
        // six more bytes follow before the frames.
        Bytes body = Cat({BE32(6), {0, 0, 0, 0, 0, 0}, frames});
        // Header flags 0xC0 set both unsynchronisation of the whole tag (0x80) and the extended
        // header (0x40).
        Bytes bytes = Cat({B("ID3"), {3, 0, 0xC0}, SyncSafe(body.size()), body});
        Id3v2Frames tag;
        ASSERT_TRUE(tag.Parse(bytes));
        EXPECT_EQ(TextOf(tag, "TIT2"), L"B");
    }
    {
        // Compressed frames are passed over; a frame running past the tag ends it.
        Bytes truncated = Tag(
            3,
            {{"TPE1", TextBody(0, B("zip")), 0x80}, {"TIT2", TextBody(0, B("ok"))}, {"TALB", TextBody(0, B("cut"))}});
        // Byte 9 is the last byte of the sync-safe tag size, so this takes 2 bytes off the
        // declared size. The final TALB frame then ends past the tag and is dropped, while the
        // frames before it are kept.
        truncated[9] -= 2;
        Id3v2Frames tag;
        ASSERT_TRUE(tag.Parse(truncated));
        // Flag 0x80 in an ID3v2.3 format byte marks compression, so TPE1 is skipped and not
        // decoded.
        EXPECT_EQ(TextOf(tag, "TPE1"), L"<none>");
        EXPECT_EQ(TextOf(tag, "TIT2"), L"ok");
        EXPECT_EQ(TextOf(tag, "TALB"), L"<none>");
    }
    Id3v2Frames none;
    // A major version of 2 is refused, and a buffer that is only "TAG" has no ID3v2 header, so
    // Parse returns false for both.
    EXPECT_FALSE(none.Parse(B("ID3\x02\x00\x00\x00\x00\x00\x00")));
    EXPECT_FALSE(none.Parse(B("TAG")));
}

TEST(Id3v2Frames, PicksTheCommentWithoutDescriptionAndReadsLinksAndDates)
{
    // A comment that has a description ("iTunNORM") and a Latin-1 text.
    const Bytes itunes = Cat({{0}, B("eng"), B("iTunNORM"), {0}, B(" 0000021A 00000242")});
    // A UTF-16 comment with an empty description, which is only a BOM and a two-byte terminator.
    const Bytes plain = Cat({{1}, B("eng"), Utf16Bom(u""), {0, 0}, Utf16Bom(u"Коммент")});
    Id3v2Frames both;
    // The described comment comes first, yet the comment without a description must win.
    ASSERT_TRUE(both.Parse(Tag(3, {{"COMM", itunes}, {"COMM", plain}})));
    EXPECT_EQ(TextOf(both, "COMM"), L"Коммент");

    Id3v2Frames described;
    // With only a described comment present, Find falls back to it and returns its text.
    ASSERT_TRUE(described.Parse(Tag(3, {{"COMM", itunes}})));
    EXPECT_EQ(TextOf(described, "COMM"), L" 0000021A 00000242");

    const Bytes utf8Comment = Cat({{3}, B("eng"), B("d"), {0}, B("t\xC3\xA9xt")});
    const Bytes link = Cat({{0}, B("home"), {0}, B("http://example.org/")});
    const Bytes date = TextBody(3, B("2021-05-03"));
    Id3v2Frames v24;
    ASSERT_TRUE(v24.Parse(Tag(4, {{"COMM", utf8Comment}, {"WXXX", link}, {"TDRC", date}})));
    EXPECT_EQ(TextOf(v24, "COMM"), L"téxt");
    EXPECT_EQ(TextOf(v24, "WXXX"), L"http://example.org/");
    // A lookup of TYER in an ID3v2.4 tag is answered from TDRC and gives only the year of
    // "2021-05-03".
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
    // A file with no ID3v2 tag, and a path that does not exist, both make Read return false.
    EXPECT_FALSE(tag.Read(WFixturePath("cbr-128-stereo-notag.mp3")));
    EXPECT_FALSE(tag.Read(L"/nonexistent/file.mp3"));
}

namespace {

// A tag of raw body bytes (an extended header, frames) with its flags.
Bytes RawTag(int major, unsigned char flags, const Bytes& body)
{
    return Cat({B("ID3"), {static_cast<unsigned char>(major), 0, flags}, SyncSafe(body.size()), body});
}

// Builds an ID3v2.3 frame: a plain big-endian size, a zero status byte, then the format flags
// byte.
Bytes Frame3(const std::string& id, const Bytes& body, unsigned char format = 0)
{
    return Cat({B(id), BE32(body.size()), {0, format}, body});
}

// Same as Frame3, but the size is sync-safe, as ID3v2.4 requires.
Bytes Frame4(const std::string& id, const Bytes& body, unsigned char format = 0)
{
    return Cat({B(id), SyncSafe(body.size()), {0, format}, body});
}

} // namespace

TEST(Id3v2Frames, KeepsFromId3libEveryTagItCannotParseSafely)
{
    // id3lib 3.8.3 crashes on a compressed frame; 31 bytes are enough: a tag
    // with a 6-byte extended header and a title flagged compressed.
    const Bytes crash = {0x49, 0x44, 0x33, 0x03, 0x00, 0x40, 0x00, 0x00, 0x00, 0x15, 0x00, 0x00, 0x00, 0x06, 0x00, 0x00,
                         0x00, 0x00, 0x00, 0x00, 0x54, 0x49, 0x54, 0x32, 0x00, 0x00, 0x00, 0x01, 0x00, 0x80, 0x78};
    const Bytes title = Frame3("TIT2", TextBody(0, B("Plain")));
    const Bytes plain = RawTag(3, 0, title);
    // Zero bytes placed before or between tags, so IsSafeForId3lib has to scan past them.
    const Bytes zeros(16, 0);
    struct Case {
        const char* what;
        Bytes tags;
        bool safe;
        // Expected byte span of the whole tag run, including any zero bytes. For example 36 =
        // 10-byte tag header + 4-byte extended size + 6 extended bytes + a 16-byte title frame
        // (10-byte header + encoding byte + "Plain").
        size_t runSize;
        // Id3v2Frames still reads a title from tags that IsSafeForId3lib rejects, so safety and
        // readability are checked apart from each other.
        std::wstring title; // as our own reader gives it
    };
    const Case cases[] = {
        {"plain tag", plain, true, plain.size(), L"Plain"},
        {"extended header, compressed frame", crash, false, crash.size(), L"<none>"},
        {"extended header, plain frame", RawTag(3, 0x40, Cat({BE32(6), {0, 0, 0, 0, 0, 0}, title})), true, 36,
         L"Plain"},
        {"extended header with a CRC", RawTag(3, 0x40, Cat({BE32(10), {0x80, 0, 0, 0, 0, 0, 1, 2, 3, 4}, title})), true,
         40, L"Plain"},
        // id3lib skips 10 bytes whatever the size says: it would read other frames.
        {"extended header of another size", RawTag(3, 0x40, Cat({BE32(8), {0, 0, 0, 0, 0, 0, 0, 0}, title})), false, 38,
         L"Plain"},
        {"compressed ID3v2.4 frame", RawTag(4, 0, Frame4("TIT2", TextBody(0, B("Zip")), 0x08)), false, 24, L"<none>"},
        {"ID3v2.4 extended header", RawTag(4, 0x40, Cat({SyncSafe(6), {1, 0}, Frame4("TIT2", TextBody(3, B("Four")))})),
         true, 31, L"Four"},
        {"frame past its tag", RawTag(3, 0, Cat({B("TIT2"), BE32(50), {0, 0}, TextBody(0, B("x"))})), false, 22,
         L"<none>"},
        {"zero bytes before such a tag", Cat({zeros, crash}), false, zeros.size() + crash.size(), L"<none>"},
        {"zero padding between tags", Cat({plain, zeros, crash}), false, plain.size() + zeros.size() + crash.size(),
         L"Plain"},
        {"second tag of a run", Cat({plain, crash}), false, plain.size() + crash.size(), L"Plain"},
    };
    ScopedTempDir dir;
    const Bytes audio = ReadFileBytes(FixturePath("cbr-128-stereo-notag.mp3"));
    for (const Case& c : cases) {
        SCOPED_TRACE(c.what);
        const std::string path = dir.File("tags.mp3");
        // Each case is written in front of the same tagless audio, so the run ends where the MPEG
        // audio starts.
        ASSERT_TRUE(WriteFileBytes(path, Cat({c.tags, audio})));
        size_t size = 0;
        EXPECT_EQ(Id3v2Frames::IsSafeForId3lib(Utf8ToWString(path), &size), c.safe);
        EXPECT_EQ(size, c.runSize);
        Id3v2Frames tag;
        // The return value of Read is not checked here, because some cases hold no readable frame
        // and only the title result matters.
        tag.Read(Utf8ToWString(path));
        EXPECT_EQ(TextOf(tag, "TIT2"), c.title);
    }
}

TEST(Id3v2Frames, ADeclaredSizeIsNoMoreThanAClaim)
{
    // 10 bytes that declare a 256 MiB tag used to allocate (and zero) all of it.
    ScopedTempDir dir;
    const std::string path = dir.File("claim.mp3");
    // A version-3 header with no flags and the largest sync-safe size, followed by nothing.
    ASSERT_TRUE(WriteFileBytes(path, {0x49, 0x44, 0x33, 0x03, 0x00, 0x00, 0x7F, 0x7F, 0x7F, 0x7F}));
    rusage before{};
    ASSERT_EQ(::getrusage(RUSAGE_SELF, &before), 0);
    Id3v2Frames tag;
    // Read accepts the header and returns no frames, rather than failing or allocating the
    // declared size.
    EXPECT_TRUE(tag.Read(Utf8ToWString(path)));
    EXPECT_TRUE(tag.GetFrames().empty());
    size_t size = 0;
    EXPECT_FALSE(Id3v2Frames::IsSafeForId3lib(Utf8ToWString(path), &size));
    rusage after{};
    ASSERT_EQ(::getrusage(RUSAGE_SELF, &after), 0);
    // ru_maxrss is a peak in KiB on Linux, so growth must stay under 64 MiB, far below the 256 MiB
    // claimed.
    EXPECT_LT(after.ru_maxrss - before.ru_maxrss, 64 * 1024) << "KiB of peak memory";
}
