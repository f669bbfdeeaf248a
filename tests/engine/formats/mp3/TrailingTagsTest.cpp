#include "engine/StringConv.h"
#include "engine/formats/mp3/CMP3Info.h"
#include "engine/formats/mp3/JoinFrame.h"
#include "engine/formats/mp3/Mp3Controller.h"
#include "engine/formats/mp3/TrailingTags.h"
#include "tests/support/AllocationLimit.h"
#include "tests/support/Mp3Decoding.h"
#include "tests/support/Mp3TestFrames.h"
#include "tests/support/TestSupport.h"

#include <gtest/gtest.h>

#include <algorithm>
#include <cstdio>
#include <cstring>
#include <fstream>
#include <sstream>
#include <string>

#include <unistd.h>

namespace {

using Bytes = std::vector<unsigned char>;
using Kinds = std::vector<TrailingTags::Kind>;

// An MPEG-1 Layer III header of a 417-byte frame: a search that reaches it
// takes it for one.
const std::string kSync("\xFF\xFB\x90\x64", 4);

Bytes Of(const std::string& text)
{
    return Bytes(text.begin(), text.end());
}

Bytes Concat(std::initializer_list<Bytes> parts)
{
    Bytes all;
    for (const Bytes& p : parts)
        all.insert(all.end(), p.begin(), p.end());
    return all;
}

std::string LE32(uint32_t v)
{
    std::string s(4, '\0');
    for (int i = 0; i < 4; ++i)
        s[static_cast<size_t>(i)] = static_cast<char>(v >> (8 * i));
    return s;
}

Bytes Id3v1()
{
    Bytes tag(128, 0);
    std::memcpy(tag.data(), "TAGTitle", 8);
    return tag;
}

// An APEv2 tag of one binary item holding a false sync; the size counts
// the item and the footer.
Bytes Ape(bool withHeader)
{
    const std::string value = kSync + std::string(400, '\x55');
    const std::string item = LE32(static_cast<uint32_t>(value.size())) + LE32(2) + "Cover Art (Front)"
                             + std::string(1, '\0') + value;
    auto block = [&](bool isHeader) {
        return "APETAGEX" + LE32(2000) + LE32(static_cast<uint32_t>(item.size() + 32)) + LE32(1)
               + LE32((withHeader ? 0x80000000u : 0u) | (isHeader ? 0x20000000u : 0u)) + std::string(8, '\0');
    };
    return Of((withHeader ? block(true) : "") + item + block(false));
}

Bytes Lyrics3v2()
{
    const std::string lyrics = "ab" + kSync + "cdef";
    char field[9];
    std::snprintf(field, sizeof field, "LYR%05zu", lyrics.size());
    const std::string body = "LYRICSBEGININD0000211" + std::string(field) + lyrics;
    char size[7];
    std::snprintf(size, sizeof size, "%06zu", body.size());
    return Of(body + size + "LYRICS200");
}

Bytes Lyrics3v1(size_t textBytes = 40)
{
    std::string text = "Words " + kSync + " more words";
    text.resize(textBytes, 'w');
    return Of("LYRICSBEGIN" + text + "LYRICSEND");
}

std::string SyncSafe(size_t n)
{
    return {static_cast<char>((n >> 21) & 0x7F), static_cast<char>((n >> 14) & 0x7F),
            static_cast<char>((n >> 7) & 0x7F), static_cast<char>(n & 0x7F)};
}

// An ID3v2.4 tag as appended behind the audio: header, a title frame and a
// private frame holding a false sync, and the footer, "3DI" and the
// header's other nine bytes. The size counts neither header nor footer.
Bytes Id3v2(bool withFooter = true)
{
    const std::string title = std::string("\x03") + "Appended";
    const std::string data = "owner" + std::string(1, '\0') + kSync + std::string(300, '\x55');
    const std::string frames = "TIT2" + SyncSafe(title.size()) + std::string(2, '\0') + title + "PRIV"
                               + SyncSafe(data.size()) + std::string(2, '\0') + data;
    const std::string fields = std::string("\x04\x00", 2) + (withFooter ? "\x10" : "\x00") + SyncSafe(frames.size());
    return Of("ID3" + fields + frames + (withFooter ? "3DI" + fields : ""));
}

struct Tail {
    const char* m_sName;
    Bytes m_Bytes;
    Kinds m_Kinds; // as found from the end: the last tag first
};

std::vector<Tail> Tails()
{
    using K = TrailingTags;
    return {
        {"ID3v1", Id3v1(), {K::kId3v1}},
        {"APE with header", Ape(true), {K::kApe}},
        {"APE without header", Ape(false), {K::kApe}},
        {"Lyrics3v1", Lyrics3v1(), {K::kLyrics3v1}},
        {"Lyrics3v1 of 5100 bytes", Lyrics3v1(5100), {K::kLyrics3v1}},
        {"Lyrics3v2", Lyrics3v2(), {K::kLyrics3v2}},
        {"APE, ID3v1", Concat({Ape(true), Id3v1()}), {K::kId3v1, K::kApe}},
        {"ID3v1, APE", Concat({Id3v1(), Ape(false)}), {K::kApe, K::kId3v1}},
        {"Lyrics3v1, ID3v1", Concat({Lyrics3v1(), Id3v1()}), {K::kId3v1, K::kLyrics3v1}},
        {"Lyrics3v2, ID3v1", Concat({Lyrics3v2(), Id3v1()}), {K::kId3v1, K::kLyrics3v2}},
        {"APE, Lyrics3v2, ID3v1", Concat({Ape(true), Lyrics3v2(), Id3v1()}), {K::kId3v1, K::kLyrics3v2, K::kApe}},
        {"Lyrics3v2, APE, ID3v1", Concat({Lyrics3v2(), Ape(false), Id3v1()}), {K::kId3v1, K::kApe, K::kLyrics3v2}},
        {"APE, Lyrics3v1, ID3v1", Concat({Ape(false), Lyrics3v1(), Id3v1()}), {K::kId3v1, K::kLyrics3v1, K::kApe}},
        {"ID3v1, ID3v1", Concat({Id3v1(), Id3v1()}), {K::kId3v1, K::kId3v1}},
        {"ID3v2 with footer", Id3v2(), {K::kId3v2}},
        {"ID3v2, ID3v1", Concat({Id3v2(), Id3v1()}), {K::kId3v1, K::kId3v2}},
        {"ID3v1, ID3v2", Concat({Id3v1(), Id3v2()}), {K::kId3v2, K::kId3v1}},
        {"APE, ID3v2, Lyrics3v2, ID3v1",
         Concat({Ape(true), Id3v2(), Lyrics3v2(), Id3v1()}),
         {K::kId3v1, K::kLyrics3v2, K::kId3v2, K::kApe}},
        {"ID3v2, APE", Concat({Id3v2(), Ape(false)}), {K::kApe, K::kId3v2}},
    };
}

// Ends behind the audio that are no tag nor frame: none of their bytes is
// audio, and no frame is found in them.
std::vector<Tail> NoTagEnds()
{
    const std::string fill(300, '\x55');
    // An appended ID3v2.4 tag whose footer's flags differ from its header's.
    Bytes mismatched = Id3v2();
    mismatched[mismatched.size() - 5] = '\x30';
    Bytes chain;
    for (int i = 0; i < TrailingTags::kMaxTags + 4; ++i)
        chain = Concat({chain, Id3v2()});
    return {
        {"free-format header", Of(std::string("\xFF\xFB\x00\x64", 4) + fill), {}},
        {"bitrate index 15", Of(std::string("\xFF\xFB\xF0\x64", 4) + fill), {}},
        {"free-format header alone", Of(std::string("\xFF\xFB\x00\x64", 4)), {}},
        {"bare ID3v2 footer", Of(std::string("3DI\x04\x00\x00", 6) + SyncSafe(1000)), {}},
        {"ID3v2 footer flags differ", mismatched, {}},
        {"ID3v2 tags past the chain's limit", chain, {}},
        {"zeros", Bytes(5000, 0), {}},
        {"ID3v2 without footer", Id3v2(false), {}},
        {"junk", Of(fill + kSync + fill), {}},
    };
}

Kinds KindsOf(const std::vector<TrailingTags::Tag>& tags)
{
    Kinds kinds;
    for (const TrailingTags::Tag& t : tags)
        kinds.push_back(t.m_nKind);
    return kinds;
}

std::vector<TrailingTags::Tag> FindIn(const Bytes& file)
{
    std::istringstream in(std::string(file.begin(), file.end()));
    return TrailingTags::Find(in, static_cast<int>(file.size()));
}

// Where the oracle's frame walk of `file` ends.
size_t WalkEnd(const Bytes& file)
{
    const std::vector<TestFrame> frames = WalkMp3Frames(file);
    return frames.empty() ? 0 : frames.back().m_nOffset + frames.back().m_nLength;
}

} // namespace

// The tags are peeled off the end in turn, whatever order they stand in;
// the ones of each tail end where the next begins.
TEST(TrailingTags, EveryTagIsFoundFromTheEndInAnyOrder)
{
    const Bytes audio(3000, 0x11);
    for (const Tail& tail : Tails()) {
        SCOPED_TRACE(tail.m_sName);
        const Bytes file = Concat({audio, tail.m_Bytes});
        const std::vector<TrailingTags::Tag> tags = FindIn(file);
        EXPECT_EQ(KindsOf(tags), tail.m_Kinds);
        int end = static_cast<int>(file.size());
        for (const TrailingTags::Tag& t : tags) {
            EXPECT_EQ(t.m_nEnd, end);
            end = t.m_nStart;
        }
        EXPECT_EQ(end, static_cast<int>(audio.size()));
        std::istringstream in(std::string(file.begin(), file.end()));
        in.seekg(17);
        EXPECT_EQ(TrailingTags::AudioEnd(in, static_cast<int>(file.size())), static_cast<int>(audio.size()));
        EXPECT_EQ(in.tellg(), 17); // the reader's position is kept
    }
}

// Sizes that do not fit the file, and markers without their other half,
// make no tag: what they would cover stays audio.
TEST(TrailingTags, WhatTheFileCannotHoldIsNoTag)
{
    const Bytes audio(3000, 0x11);
    Bytes apeTooLarge = Ape(false);
    std::memcpy(apeTooLarge.data() + apeTooLarge.size() - 20, LE32(4000).data(), 4);
    Bytes apeTooSmall = Ape(false);
    std::memcpy(apeTooSmall.data() + apeTooSmall.size() - 20, LE32(31).data(), 4);
    Bytes lyricsSizeTooLarge = Lyrics3v2();
    std::memcpy(lyricsSizeTooLarge.data() + lyricsSizeTooLarge.size() - 15, "999999", 6);
    Bytes lyricsSizeOff = Lyrics3v2();
    std::memcpy(lyricsSizeOff.data() + lyricsSizeOff.size() - 15, "000038", 6);
    Bytes lyricsSizeText = Lyrics3v2();
    std::memcpy(lyricsSizeText.data() + lyricsSizeText.size() - 15, "00003x", 6);
    const Bytes lyricsTooLong = Lyrics3v1(5101);
    // The footer's size at byte 6 from its start, 10 bytes before the end.
    auto id3v2Size = [](size_t size) {
        Bytes tag = Id3v2();
        const std::string s = SyncSafe(size);
        std::memcpy(tag.data() + tag.size() - 4, s.data(), 4);
        return tag;
    };
    const size_t id3v2Frames = Id3v2().size() - 20;
    Bytes id3v2NotSyncSafe = Id3v2();
    id3v2NotSyncSafe[id3v2NotSyncSafe.size() - 1] |= 0x80;
    Bytes id3v2OtherHeader = Id3v2();
    id3v2OtherHeader[3] = 3; // an ID3v2.3 header before a v2.4 footer
    const Bytes id3v2NoFooter = Id3v2(false);
    const Bytes lyricsNoBegin = Of("Words " + kSync + "LYRICSEND");
    const struct {
        const char* m_sName;
        Bytes m_Tail;
    } cases[] = {
        {"APE size past the start of the file", apeTooLarge},
        {"APE size below its footer", apeTooSmall},
        {"Lyrics3v2 size past the start of the file", lyricsSizeTooLarge},
        {"Lyrics3v2 size that misses LYRICSBEGIN", lyricsSizeOff},
        {"Lyrics3v2 size that is no number", lyricsSizeText},
        {"Lyrics3v1 text longer than the format allows", lyricsTooLong},
        {"LYRICSEND without LYRICSBEGIN", lyricsNoBegin},
        {"TAG 127 bytes before the end", Concat({Of("TAG"), Bytes(124, 0)})},
        {"ID3v2 footer size past the start of the file", id3v2Size(100000)},
        {"ID3v2 footer size one byte short", id3v2Size(id3v2Frames - 1)},
        {"ID3v2 footer size one byte long", id3v2Size(id3v2Frames + 1)},
        {"ID3v2 footer size that is not syncsafe", id3v2NotSyncSafe},
        {"ID3v2 header unlike its footer", id3v2OtherHeader},
        {"ID3v2 tag without a footer", id3v2NoFooter},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.m_sName);
        EXPECT_TRUE(FindIn(Concat({audio, c.m_Tail})).empty());
        // Behind an ID3v1 tag the same: the ID3v1 tag alone is found.
        EXPECT_EQ(KindsOf(FindIn(Concat({audio, c.m_Tail, Id3v1()}))), Kinds{TrailingTags::kId3v1});
    }

    // A header flag without its header: the footer's size still holds.
    Bytes apeNoHeader = Ape(false);
    const uint32_t hasHeader = 0x80000000u;
    std::memcpy(apeNoHeader.data() + apeNoHeader.size() - 12, LE32(hasHeader).data(), 4);
    const std::vector<TrailingTags::Tag> tags = FindIn(Concat({audio, apeNoHeader}));
    ASSERT_EQ(tags.size(), 1u);
    EXPECT_EQ(tags[0].m_nStart, static_cast<int>(audio.size()));

    // A file made of tags only has no audio, and a file too short for any
    // tag is all audio.
    const Bytes tagsOnly = Concat({Ape(true), Lyrics3v2(), Id3v1()});
    std::istringstream in(std::string(tagsOnly.begin(), tagsOnly.end()));
    EXPECT_EQ(TrailingTags::AudioEnd(in, static_cast<int>(tagsOnly.size())), 0);
    EXPECT_TRUE(FindIn(Of("TAG")).empty());
    EXPECT_TRUE(FindIn(Bytes()).empty());
}

// A source whose tags hold false syncs scans as the audio alone: the same
// frames, count, duration and facts; a copy to its end, its byte count and
// its last frame stop where the audio ends.
TEST(TrailingTags, TheScannerNeverWalksIntoTheTags)
{
    ScopedTempDir dir;
    const std::string plainPath = FixturePath("cbr-128-stereo-notag.mp3");
    const Bytes audio = ReadFileBytes(plainPath);
    CMP3Info plain;
    ASSERT_TRUE(plain.Scan(Utf8ToWString(plainPath), 0, true, nullptr));
    ASSERT_EQ(plain.GetAudioEnd(), static_cast<int>(audio.size()));

    std::vector<Tail> tails = Tails();
    for (Tail& t : NoTagEnds())
        tails.push_back(std::move(t));
    for (const Tail& tail : tails) {
        SCOPED_TRACE(tail.m_sName);
        const std::string source = dir.File("tagged.mp3");
        ASSERT_TRUE(WriteFileBytes(source, Concat({audio, tail.m_Bytes})));
        for (bool buffered : {true, false}) {
            SCOPED_TRACE(buffered);
            CMP3Info info;
            ASSERT_TRUE(info.ReadFirstHeader(Utf8ToWString(source)));
            EXPECT_EQ(info.m_nVersionId, 3);
            ASSERT_TRUE(info.Scan(Utf8ToWString(source), 0, buffered, nullptr));
            EXPECT_EQ(info.GetAudioEnd(), static_cast<int>(audio.size()));
            EXPECT_EQ(info.GetFrames(), plain.GetFrames());
            EXPECT_EQ(info.m_nFrameCount, plain.m_nFrameCount);
            EXPECT_EQ(info.m_nDuration, plain.m_nDuration);
            EXPECT_EQ(info.m_nBitrate, plain.m_nBitrate);
        }

        Mp3Controller c;
        ASSERT_TRUE(c.Open(Utf8ToWString(source), false, nullptr));
        const int n = c.GetScanner()->GetFrameCount();
        EXPECT_EQ(n, plain.GetFrameCount());
        Mp3Controller::FrameSpan span;
        ASSERT_TRUE(c.GetCopySpan(0, 100000, &span));
        EXPECT_EQ(span.m_nTo, static_cast<int>(audio.size()));
        ASSERT_TRUE(c.GetCountSpan(0, 100000, &span));
        EXPECT_EQ(span.m_nTo, static_cast<int>(plain.GetLastFrameOffset()));

        // The last part: the source's frames to the end of its audio, its
        // first frame rebuilt to stand alone.
        const std::string out = dir.File("part.mp3");
        {
            std::fstream stream(out, std::ios::in | std::ios::out | std::ios::trunc | std::ios::binary);
            ASSERT_TRUE(c.WriteRange(2000, 100000, stream, nullptr, nullptr));
        }
        const int first = static_cast<int>(2000 / c.GetFileInfo()->m_dFrameDuration); // trunc, as a part starts
        JoinFrame join;
        ASSERT_TRUE(c.BuildJoinFrame(first, &join, n, false));
        Bytes expected = join.IsRebuilt() ? join.GetBytes() : Bytes();
        ASSERT_LT(static_cast<size_t>(first), plain.GetFrames().size());
        const size_t from = plain.GetFrames()[static_cast<size_t>(first)]
                            + (join.IsRebuilt() ? join.GetSourceLength() : 0);
        expected.insert(expected.end(), audio.begin() + static_cast<long>(from), audio.end());
        const Bytes part = ReadFileBytes(out);
        EXPECT_EQ(part, expected);
        EXPECT_EQ(WalkEnd(part), part.size());
        EXPECT_TRUE(DecodesAsItsSources(out, {{plainPath, first, n}}));
    }
}

// The committed sources whose tags hold a false sync: their audio ends
// where the oracle's walk of the frames ends.
TEST(TrailingTags, FixturesWithFalseSyncsInTheirTags)
{
    const struct {
        const char* m_sFile;
        Kinds m_Kinds;
    } fixtures[] = {
        {"music-ape-lyrics3-id3v1-sync.mp3", {TrailingTags::kId3v1, TrailingTags::kLyrics3v2, TrailingTags::kApe}},
        {"music-lyrics3v2-sync.mp3", {TrailingTags::kLyrics3v2}},
        {"music-lyrics3v1-id3v1-sync.mp3", {TrailingTags::kId3v1, TrailingTags::kLyrics3v1}},
        {"music-lyrics3-id3v1.mp3", {TrailingTags::kId3v1, TrailingTags::kLyrics3v2}},
        {"music-apetag-mp3gain.mp3", {TrailingTags::kApe}},
        {"id3v24-footer-appended.mp3", {TrailingTags::kId3v2}},
        {"id3v24-footer-before-id3v1.mp3", {TrailingTags::kId3v1, TrailingTags::kId3v2}},
        {"id3v24-footer-after-id3v1.mp3", {TrailingTags::kId3v2, TrailingTags::kId3v1}},
    };
    for (const auto& f : fixtures) {
        SCOPED_TRACE(f.m_sFile);
        const Bytes file = ReadFileBytes(FixturePath(f.m_sFile));
        const std::vector<TrailingTags::Tag> tags = FindIn(file);
        EXPECT_EQ(KindsOf(tags), f.m_Kinds);
        ASSERT_FALSE(tags.empty());
        const size_t audioEnd = static_cast<size_t>(tags.back().m_nStart);
        EXPECT_EQ(WalkEnd(file), audioEnd);

        Mp3Controller c;
        ASSERT_TRUE(c.Open(WFixturePath(f.m_sFile), false, nullptr));
        CMP3Info* s = c.GetScanner();
        EXPECT_EQ(s->GetAudioEnd(), static_cast<int>(audioEnd));
        const std::vector<TestFrame> walked = WalkMp3Frames(file);
        const long audioFrames = std::count_if(walked.begin(), walked.end(),
                                               [](const TestFrame& t) { return !t.m_bVbrHeader; });
        EXPECT_EQ(s->GetFrameCount(), audioFrames);
        EXPECT_EQ(s->m_nFrameCount, audioFrames);
        ASSERT_FALSE(walked.empty());
        EXPECT_EQ(static_cast<size_t>(s->GetLastFrameOffset()), walked.back().m_nOffset);
    }
}

namespace {

// An ID3v2.3 tag (no footer, frame sizes in plain bytes) with a title and a
// private frame holding a false sync.
Bytes Id3v23(const std::string& title)
{
    auto be32 = [](size_t n) {
        return std::string{static_cast<char>(n >> 24), static_cast<char>(n >> 16), static_cast<char>(n >> 8),
                           static_cast<char>(n)};
    };
    const std::string text = std::string(1, '\0') + title;
    const std::string data = "owner" + std::string(1, '\0') + kSync + std::string(300, '\x55');
    const std::string frames = "TIT2" + be32(text.size()) + std::string(2, '\0') + text + "PRIV" + be32(data.size())
                               + std::string(2, '\0') + data;
    return Of(std::string("ID3\x03\x00\x00", 6) + SyncSafe(frames.size()) + frames);
}

} // namespace

// A last frame cut short whose declared length an appended ID3v2 tag fills
// (the tag ending the file, or where the peeled tags begin) is no audio:
// the audio ends where it starts, the tag is the appended one, and its
// texts are read.
TEST(TrailingTags, AFrameCutShortByAnAppendedTagIsNoAudio)
{
    ScopedTempDir dir;
    const std::string plainPath = FixturePath("cbr-128-stereo-notag.mp3");
    const Bytes audio = ReadFileBytes(plainPath);
    CMP3Info plain;
    ASSERT_TRUE(plain.Scan(Utf8ToWString(plainPath), 0, true, nullptr));
    const std::vector<uint32_t>& frames = plain.GetFrames();
    ASSERT_GT(frames.size(), 10u);
    const int last = static_cast<int>(frames.back());
    const Bytes cut(audio.begin(), audio.begin() + last + 200);
    std::vector<uint32_t> whole(frames.begin(), frames.end() - 1);

    // An ID3v2.4 tag whose footer gives another size, so that it is not
    // peeled; its header's size still ends at the file's end.
    Bytes wrongFooter = Id3v2();
    wrongFooter.back() = static_cast<unsigned char>(wrongFooter.back() ^ 1);
    const struct {
        const char* m_sName;
        Bytes m_Tail;
        const wchar_t* m_sTitle;
    } cases[] = {
        {"ID3v2.3", Id3v23("Cut by a tag"), L"Cut by a tag"},
        {"ID3v2.3, ID3v1", Concat({Id3v23("Cut by a tag"), Id3v1()}), L"Cut by a tag"},
        {"ID3v2.3, APE", Concat({Id3v23("Cut by a tag"), Ape(true)}), L"Cut by a tag"},
        {"ID3v2.4, footer size wrong", wrongFooter, L"Appended"},
        {"ID3v2.4 with footer", Id3v2(), L"Appended"},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.m_sName);
        const std::string source = dir.File("cut.mp3");
        ASSERT_TRUE(WriteFileBytes(source, Concat({cut, c.m_Tail})));
        for (bool buffered : {true, false}) {
            SCOPED_TRACE(buffered);
            CMP3Info info;
            ASSERT_TRUE(info.Scan(Utf8ToWString(source), 0, buffered, nullptr));
            EXPECT_EQ(info.GetFrames(), whole);
            EXPECT_EQ(info.m_nFrameCount, plain.m_nFrameCount - 1);
            EXPECT_EQ(info.GetAudioEnd(), last);
            EXPECT_EQ(info.GetAppendedId3v2(), last + 200);
        }
        Mp3Controller controller;
        ASSERT_TRUE(controller.Open(Utf8ToWString(source), false, nullptr));
        EXPECT_EQ(controller.GetFileInfo()->m_sTitle, c.m_sTitle);
        Mp3Controller::FrameSpan span;
        ASSERT_TRUE(controller.GetCopySpan(0, 100000, &span));
        EXPECT_EQ(span.m_nTo, last);
    }
}

// A bare ID3v2 footer that claims the most a size can say, over sparse
// zeros: no byte of the zeros reaches a part, and nothing of their size is
// allocated or copied.
TEST(TrailingTags, AFooterOverSparseZerosIsNoAudio)
{
    ScopedTempDir dir;
    const Bytes audio = ReadFileBytes(FixturePath("cbr-128-stereo-notag.mp3"));
    const std::string source = dir.File("sparse.mp3");
    ASSERT_TRUE(WriteFileBytes(source, audio));
    const off_t zeros = off_t(1) << 28;
    ASSERT_EQ(::truncate(source.c_str(), static_cast<off_t>(audio.size()) + zeros), 0);
    {
        std::ofstream out(source, std::ios::binary | std::ios::app);
        out << "3DI" << std::string("\x04\x00\x10", 3) << SyncSafe((size_t(1) << 28) - 1);
        ASSERT_TRUE(out.good());
    }
    Mp3Controller controller;
    ASSERT_TRUE(controller.Open(Utf8ToWString(source), false, nullptr));
    Mp3Controller::FrameSpan span;
    ASSERT_TRUE(controller.GetCopySpan(0, 100000, &span));
    EXPECT_EQ(span.m_nTo, static_cast<int>(audio.size()));
    const std::string out = dir.File("part.mp3");
    {
        AllocationLimit limit(64 << 20);
        std::fstream stream(out, std::ios::in | std::ios::out | std::ios::trunc | std::ios::binary);
        ASSERT_TRUE(controller.WriteRange(0, 100000, stream, nullptr, nullptr));
    }
    const Bytes part = ReadFileBytes(out);
    EXPECT_LE(part.size(), audio.size());
    EXPECT_EQ(WalkEnd(part), part.size());
}
