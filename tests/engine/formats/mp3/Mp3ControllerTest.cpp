/*
 * Tests opening MP3 files through Mp3Controller and the file facts it fills in from the scan.
 * Fixtures and synthetic frame streams (built with AppendFrame/AppendFrames and written to a
 * ScopedTempDir by WriteSynthetic) are opened and their FileInfoStruct, scanner table, ReadBytes
 * results and copy span are checked. Files that are not Layer III, empty, missing or 2 GiB and
 * larger must fail to open and leave the stream closed. Facts and the frame table outlive Close,
 * tags set by SetTags survive a second Open, and Refresh rescans a grown file or reopens a closed
 * one.
 */
#include "engine/StringConv.h"
#include "engine/formats/mp3/Mp3Controller.h"
#include "tests/engine/formats/mp3/SyntheticFrames.h"
#include "tests/support/TestSupport.h"

#include <gtest/gtest.h>

#include <climits>
#include <cmath>
#include <unistd.h>

namespace {

// Expected facts for one fixture, checked field by field against the FileInfoStruct after Open.
// msPerFrame is samples per frame times 1000 over the sample rate, so 1152000 / 44100 gives about
// 26.122 ms for MPEG-1. tableSize is the expected m_nFrameCount and also drives the expected
// duration.
struct OpenFacts {
    const char* name;
    const wchar_t* version;
    int versionNumber;
    bool lsf;
    const wchar_t* mode;
    int channels;
    int sampleRate;
    double msPerFrame;
    int dataOffset;
    int tableSize;
    bool vbr;
    bool protectedBit; // true: no CRC
    int bitrate;
};

const OpenFacts kOpenFacts[] = {
    {"cbr-128-stereo.mp3", L"1", 1, false, L"Join Stereo", 2, 44100, 1152000.0 / 44100, 417, 116, false, true, 128},
    {"crc-vbr.mp3", L"1", 1, false, L"Join Stereo", 2, 44100, 1152000.0 / 44100, 417, 116, true, false, 84},
    {"mpeg1-mono-vbr.mp3", L"1", 1, false, L"Mono", 1, 44100, 1152000.0 / 44100, 417, 116, true, true, 74},
    {"mpeg2-stereo-cbr.mp3", L"2", 2, true, L"Join Stereo", 2, 22050, 576000.0 / 22050, 208, 117, false, true, 64},
    {"mpeg25-8k-mono.mp3", L"2.5", 25, true, L"Mono", 1, 8000, 72.0, 0, 44, false, true, 16},
    {"mpeg25-11k-vbr.mp3", L"2.5", 25, true, L"Join Stereo", 2, 11025, 576000.0 / 11025, 208, 60, true, true, 19},
    {"tags-v23-utf16.mp3", L"1", 1, false, L"Join Stereo", 2, 44100, 1152000.0 / 44100, 668, 116, false, true, 128},
};

// A failed write is only an EXPECT failure, so the caller still gets a path. Calls that keep the
// default name overwrite the same file, which is the file Refresh later rescans.
std::wstring WriteSynthetic(const ScopedTempDir& dir, const std::vector<uint8_t>& bytes,
                            const std::string& name = "synthetic.mp3")
{
    EXPECT_TRUE(WriteFileBytes(dir.File(name), bytes));
    return dir.WFile(name);
}

} // namespace

TEST(Mp3ControllerTest, OpenFillsTheFileFacts)
{
    for (const OpenFacts& f : kOpenFacts) {
        SCOPED_TRACE(f.name);
        Mp3Controller c;
        const std::wstring path = WFixturePath(f.name);
        ASSERT_TRUE(c.Open(path, true, nullptr));
        const FileInfoStruct* info = c.GetFileInfo();
        EXPECT_EQ(info->m_nType, FT_MP3);
        EXPECT_TRUE(info->m_bOpened);
        EXPECT_EQ(info->m_sPath, path);
        EXPECT_EQ(info->m_sName, Utf8ToWString(f.name));
        EXPECT_EQ(info->m_nSize, int(ReadFileBytes(FixturePath(f.name)).size()));
        EXPECT_EQ(info->m_sVersion, f.version);
        EXPECT_EQ(info->m_nVersion, f.versionNumber);
        EXPECT_EQ(info->m_bLsf, f.lsf);
        EXPECT_EQ(info->m_nLayer, 3);
        EXPECT_EQ(info->m_sChannelMode, f.mode);
        EXPECT_EQ(info->m_nChannels, f.channels);
        EXPECT_EQ(info->m_nSampleRate, f.sampleRate);
        EXPECT_DOUBLE_EQ(info->m_dFrameDuration, f.msPerFrame);
        EXPECT_EQ(info->m_nDataOffset, uint64_t(f.dataOffset));
        EXPECT_EQ(info->m_nFrameCount, unsigned(f.tableSize));
        // The info record must agree with the scanner on where the last frame starts.
        EXPECT_EQ(info->m_nLastFrameOffset, uint64_t(c.GetScanner()->GetLastFrameOffset()));
        EXPECT_EQ(info->m_nDuration, unsigned(std::ceil(f.tableSize * f.msPerFrame)));
        EXPECT_EQ(info->m_bVBR, f.vbr);
        EXPECT_EQ(info->m_bProtected, f.protectedBit);
        EXPECT_EQ(info->m_nBitrate, f.bitrate);
        EXPECT_EQ(info->m_nScanFlags, 2u);
        EXPECT_EQ(info->m_sEmphasis, L"None");
        // One peak per frame, so the peak duration equals the frame duration.
        EXPECT_DOUBLE_EQ(c.GetPeakDuration(), f.msPerFrame);
    }
}

TEST(Mp3ControllerTest, FilesThatAreNotLayerThreeDoNotOpen)
{
    ScopedTempDir dir;
    FrameSpec badRate = Mpeg1Stereo();
    // Sample rate index 3 is reserved in the MPEG header, so no frame of this stream has a valid
    // rate.
    badRate.rateIndex = 3;
    std::vector<uint8_t> rateOnly;
    for (int i = 0; i < 20; ++i)
        AppendFrame(rateOnly, badRate, 0, 417);
    FrameSpec layer2 = Mpeg1Stereo();
    // Layer bits 2 (binary 10) mark Layer II, which the controller must refuse.
    layer2.layerBits = 2;
    std::vector<uint8_t> layer2Only;
    for (int i = 0; i < 20; ++i)
        AppendFrame(layer2Only, layer2, 0, 417);

    struct Case {
        const char* what;
        std::wstring path;
    };
    const Case cases[] = {
        {"Layer II fixture", WFixturePath("layer2.mp3")},
        {"synthetic Layer II", WriteSynthetic(dir, layer2Only, "layer2.mp3")},
        {"no valid sample rate", WriteSynthetic(dir, rateOnly, "rate.mp3")},
        {"WAV", WFixturePath("pcm16-mono-22k.wav")},
        {"empty", WriteSynthetic(dir, {}, "empty.mp3")},
        {"missing", dir.WFile("missing.mp3")},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.what);
        Mp3Controller controller;
        EXPECT_FALSE(controller.Open(c.path, true, nullptr));
        uint8_t b[4];
        // ReadBytes answers -1 when no stream is open, so this shows a failed Open leaves nothing
        // open.
        EXPECT_EQ(controller.ReadBytes(b, 4, 0), -1); // the stream was closed
    }
}

TEST(Mp3ControllerTest, FirstHeaderDecidesModeLastFrameDecidesFlags)
{
    ScopedTempDir dir;
    std::vector<uint8_t> bytes;
    FrameSpec stereo = Mpeg1Stereo();
    stereo.mode = 0;
    AppendFrames(bytes, stereo, 1);
    FrameSpec mono = Mpeg1Mono();
    mono.copyright = true;
    mono.original = true;
    AppendFrames(bytes, mono, 3);
    struct Case {
        int emphasis;
        const wchar_t* text;
    };
    const Case cases[] = {{0, L"None"}, {1, L"50/15 Microseconds"}, {2, L"Unknown"}, {3, L"CCIT j.17"}};
    for (const Case& e : cases) {
        SCOPED_TRACE(e.emphasis);
        std::vector<uint8_t> file = bytes;
        FrameSpec last = mono;
        last.emphasis = e.emphasis;
        AppendFrame(file, last);
        Mp3Controller c;
        ASSERT_TRUE(c.Open(WriteSynthetic(dir, file), true, nullptr));
        const FileInfoStruct* info = c.GetFileInfo();
        EXPECT_EQ(info->m_sChannelMode, L"Stereo");
        EXPECT_EQ(info->m_nChannels, 2);
        EXPECT_TRUE(info->m_bCopyright);
        EXPECT_TRUE(info->m_bOriginal);
        EXPECT_EQ(info->m_sEmphasis, e.text);
        EXPECT_EQ(info->m_nFrameCount, 5u);
    }
}

TEST(Mp3ControllerTest, DurationIsTheCeilingOverTheWholeTable)
{
    ScopedTempDir dir;
    FrameSpec bad = Mpeg1Stereo();
    // Bitrate index 15 is invalid in the MPEG header, so these headers are rejected.
    bad.bitrateIndex = 15;
    struct Case {
        int frames;
        int rejected;
        int after; // whole frames behind the rejected headers
        unsigned duration;
    };
    // 26.122 ms per frame; rejected headers between frames are in the table
    // and count, those behind the last whole frame are no frames.
    const Case cases[] = {{1, 0, 0, 27}, {100, 0, 0, 2613}, {3, 1, 0, 79}, {3, 1, 2, 157}};
    // Tracing {3, 1, 2, 157}: the rejected header sits between whole frames and stays in the
    // table, so the duration covers 6 entries, 6 * 26.122 = 156.7, rounded up to 157.
    // m_nFrameCount is still 3 + 2 = 5. With {3, 1, 0, 79} the rejected header is last and drops
    // out: 3 * 26.122 = 78.4 becomes 79.
    for (const Case& k : cases) {
        SCOPED_TRACE(k.frames);
        std::vector<uint8_t> bytes;
        AppendFrames(bytes, Mpeg1Stereo(), k.frames);
        for (int i = 0; i < k.rejected; ++i)
            AppendFrame(bytes, bad, 0, 417);
        AppendFrames(bytes, Mpeg1Stereo(), k.after);
        Mp3Controller c;
        ASSERT_TRUE(c.Open(WriteSynthetic(dir, bytes), true, nullptr));
        EXPECT_EQ(c.GetFileInfo()->m_nDuration, k.duration);
        EXPECT_EQ(c.GetFileInfo()->m_nFrameCount, unsigned(k.frames + k.after));
    }
}

TEST(Mp3ControllerTest, ReadBytesAndClose)
{
    const std::vector<unsigned char> file = ReadFileBytes(FixturePath("mpeg25-8k-mono.mp3"));
    Mp3Controller c;
    uint8_t b[16];
    // Before any Open, ReadBytes reports -1.
    EXPECT_EQ(c.ReadBytes(b, 16, 0), -1);
    ASSERT_TRUE(c.Open(WFixturePath("mpeg25-8k-mono.mp3"), true, nullptr));
    const int size = int(file.size());
    struct Case {
        int offset;
        int count;
        int result;
    };
    // A read running past the end returns only what is left (5 bytes at size - 5). A read at or
    // beyond the end returns 0, not -1, while the stream is open.
    const Case cases[] = {{0, 16, 16}, {size - 5, 16, 5}, {size, 16, 0}, {size + 100, 4, 0}, {100, 16, 16}};
    for (const Case& k : cases) {
        SCOPED_TRACE(k.offset);
        EXPECT_EQ(c.ReadBytes(b, k.count, k.offset), k.result);
        if (k.result > 0) {
            EXPECT_TRUE(std::equal(b, b + k.result, file.begin() + k.offset));
        }
    }
    c.Close();
    EXPECT_EQ(c.ReadBytes(b, 4, 0), -1);
    // Facts and the table stay after closing.
    EXPECT_EQ(c.GetScanner()->GetFrameCount(), 44);
    EXPECT_EQ(c.GetFileInfo()->m_sVersion, L"2.5");
}

TEST(Mp3ControllerTest, SecondOpenKeepsTagsAndReopensTheStream)
{
    Mp3Controller c;
    ASSERT_TRUE(c.Open(WFixturePath("cbr-128-stereo.mp3"), true, nullptr));
    FileInfoStruct tags;
    tags.m_sTitle = L"Kept title";
    tags.m_sAlbum = L"Kept album";
    tags.m_sURL = L"http://example.org";
    // The tags are set on the controller, not in the file, so they must survive Close and the next
    // Open.
    c.SetTags(tags);
    c.Close();
    ASSERT_TRUE(c.Open(WFixturePath("cbr-128-stereo.mp3"), true, nullptr));
    EXPECT_EQ(c.GetFileInfo()->m_sTitle, L"Kept title");
    EXPECT_EQ(c.GetFileInfo()->m_sAlbum, L"Kept album");
    // Texts only ID3v2 carries follow the file on every open; it has none.
    EXPECT_EQ(c.GetFileInfo()->m_sURL, L"");
    EXPECT_EQ(c.GetScanner()->GetFrameCount(), 116);
    uint8_t b[4];
    EXPECT_EQ(c.ReadBytes(b, 4, 0), 4);
}

TEST(Mp3ControllerTest, RefreshRescansWithoutListingFramesTwice)
{
    ScopedTempDir dir;
    std::vector<uint8_t> bytes;
    AppendFrames(bytes, Mpeg1Stereo(), 10);
    const std::wstring path = WriteSynthetic(dir, bytes);
    Mp3Controller c;
    // Refresh fails when there is no path to rescan.
    EXPECT_FALSE(c.Refresh()); // never opened
    ASSERT_TRUE(c.Open(path, true, nullptr));

    // The same synthetic file grows from 10 to 15 frames behind the open controller, so a correct
    // rescan gives 15 * 417 = 6255 bytes.
    AppendFrames(bytes, Mpeg1Stereo(), 5); // the file grew
    ASSERT_TRUE(WriteFileBytes(dir.File("synthetic.mp3"), bytes));
    ASSERT_NE(c.GetPreDecoder(), nullptr);
    ASSERT_TRUE(c.Refresh());
    EXPECT_EQ(c.GetScanner()->GetFrameCount(), 15);
    EXPECT_EQ(c.GetFileInfo()->m_nFrameCount, 15u);
    EXPECT_EQ(c.GetFileInfo()->m_nSize, 15 * 417);
    EXPECT_EQ(c.GetFileInfo()->m_nDuration, unsigned(15 * 1152000.0 / 44100));

    // Closed: a refresh opens again (without decoding peaks).
    c.Close();
    // After Close, Refresh opens the stream again, so ReadBytes works.
    ASSERT_TRUE(c.Refresh());
    uint8_t b[4];
    EXPECT_EQ(c.ReadBytes(b, 4, 0), 4);
}

TEST(Mp3ControllerTest, SetTemporaryMarksTheRecord)
{
    // SetTemporary acts on the record without any Open and keeps the type as FT_MP3.
    Mp3Controller c;
    c.SetTemporary(true);
    EXPECT_TRUE(c.GetFileInfo()->m_bTemporary);
    c.SetTemporary(false);
    EXPECT_FALSE(c.GetFileInfo()->m_bTemporary);
    EXPECT_EQ(c.GetFileInfo()->m_nType, FT_MP3);
}

TEST(Mp3ControllerTest, FilesOfTwoGibibytesOrMoreDoNotOpen)
{
    ScopedTempDir dir;
    std::vector<uint8_t> bytes;
    AppendFrames(bytes, Mpeg1Stereo(), 3);
    const std::wstring path = WriteSynthetic(dir, bytes);
    // truncate extends the 3-frame file to INT_MAX + 1 bytes, one past what an int size can hold,
    // which Open must refuse.
    ASSERT_EQ(truncate(dir.File("synthetic.mp3").c_str(), off_t(INT_MAX) + 1), 0);
    Mp3Controller c;
    EXPECT_FALSE(c.Open(path, true, nullptr));
}
// A CBR source without a VBR header frame whose last frame is cut short:
// its frame count and duration are those of the whole frames, and a copy to
// its end stops where the cut frame starts. With no whole frame it opens
// without audio.
TEST(Mp3ControllerTest, ALastFrameCutShortCountsNowhere)
{
    ScopedTempDir dir;
    const FrameSpec spec = Mpeg1Stereo(); // 417 bytes, 26.122 ms
    const int length = SpecFrameLength(spec);
    const struct {
        int m_nWhole;
        bool m_bTag;
        unsigned m_nDuration; // ceil(frames x 1152 / 44.1)
    } cases[] = {{9, false, 236}, {9, true, 236}, {100, false, 2613}, {0, false, 0}, {0, true, 0}};
    for (const auto& c : cases) {
        SCOPED_TRACE(std::to_string(c.m_nWhole) + (c.m_bTag ? " with ID3v1" : ""));
        std::vector<uint8_t> bytes;
        AppendFrames(bytes, spec, c.m_nWhole);
        std::vector<uint8_t> last;
        AppendFrame(last, spec, 0x5A);
        // Only the first 208 of the last frame's 417 bytes are kept, so that frame is cut short.
        bytes.insert(bytes.end(), last.begin(), last.begin() + length / 2);
        if (c.m_bTag) {
            // "TAG" plus 125 bytes makes a 128-byte ID3v1 tag after the cut frame, which must not
            // revive it.
            bytes.insert(bytes.end(), {'T', 'A', 'G'});
            bytes.insert(bytes.end(), 125, 0);
        }
        Mp3Controller m;
        ASSERT_TRUE(m.Open(WriteSynthetic(dir, bytes), true, nullptr));
        EXPECT_EQ(m.GetFileInfo()->m_nFrameCount, static_cast<unsigned>(c.m_nWhole));
        EXPECT_EQ(m.GetScanner()->GetFrameCount(), c.m_nWhole);
        EXPECT_EQ(m.GetFileInfo()->m_nDuration, c.m_nDuration);
        Mp3Controller::FrameSpan span;
        // A span asked far past the end is cut to the whole frames: for 9 frames m_nTo is 9 * 417
        // = 3753. With no whole frame GetCopySpan returns false.
        const bool copies = m.GetCopySpan(0, 1000000, &span);
        EXPECT_EQ(copies, c.m_nWhole > 0);
        if (copies) {
            EXPECT_EQ(span.m_nFrom, 0);
            EXPECT_EQ(span.m_nTo, c.m_nWhole * length);
        }
    }
}
