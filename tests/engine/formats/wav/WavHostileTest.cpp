// WAV headers that would set the cost of a search or of every conversion:
// the search reads large blocks, formats past what real files use never open.
#include "engine/formats/wav/WavParser.h"

#include "tests/support/TestSupport.h"
#include "tests/support/WavBuilder.h"

#include <gtest/gtest.h>

#include <cstdio>
#include <string>
#include <vector>

namespace {

// The header bytes, then zeros up to `size` bytes as a hole.
bool WriteSparse(const std::string& path, const std::vector<unsigned char>& head, uint64_t size)
{
    std::FILE* out = std::fopen(path.c_str(), "wb");
    if (!out)
        return false;
    bool ok = std::fwrite(head.data(), 1, head.size(), out) == head.size();
    ok = ok && ::fseeko(out, off_t(size - 1), SEEK_SET) == 0 && std::fputc(0, out) == 0;
    return std::fclose(out) == 0 && ok;
}

WavLayout Plain8k()
{
    WavLayout layout;
    layout.m_nChannels = 1;
    layout.m_nRate = 8000;
    layout.m_nBits = 8;
    return layout;
}

// 256 MiB of zeros behind the fmt chunk and no data chunk: zero-size chunks
// all the way, then the byte search; refused.
TEST(WavHostile, ZerosWithoutADataChunkAreRefused)
{
    ScopedTempDir dir;
    std::vector<unsigned char> head = BuildWav(Plain8k());
    head.resize(36); // RIFF, WAVE and the fmt chunk only
    ASSERT_TRUE(WriteSparse(dir.File("z.wav"), head, uint64_t(256) << 20));
    WavParser parser;
    EXPECT_FALSE(parser.Open(dir.WFile("z.wav"), true, nullptr));
}

// Four million empty chunks (32 MB) in front of the data chunk.
TEST(WavHostile, ManyEmptyChunksBeforeTheDataAreWalked)
{
    ScopedTempDir dir;
    constexpr size_t kChunks = 4000000;
    std::vector<unsigned char> bytes = BuildWav(Plain8k());
    bytes.resize(36);
    const unsigned char junk[8] = {'j', 'u', 'n', 'k', 0, 0, 0, 0};
    bytes.reserve(bytes.size() + kChunks * 8 + 8 + 800);
    for (size_t i = 0; i < kChunks; ++i)
        bytes.insert(bytes.end(), junk, junk + 8);
    const unsigned char data[8] = {'d', 'a', 't', 'a', 0x20, 0x03, 0, 0}; // 800 bytes
    bytes.insert(bytes.end(), data, data + 8);
    bytes.insert(bytes.end(), 800, 0x80);
    ASSERT_TRUE(WriteFileBytes(dir.File("j.wav"), bytes));
    WavParser parser;
    ASSERT_TRUE(parser.Open(dir.WFile("j.wav"), true, nullptr));
    EXPECT_EQ(parser.GetFileInfo()->m_nDataOffset, 36 + kChunks * 8 + 8);
    EXPECT_EQ(parser.GetFileInfo()->m_nDuration, 100u);
}

// Headers the search meets at every block boundary: the walk and the byte
// search find the data chunk wherever it lies.
TEST(WavHostile, DataChunkIsFoundAcrossBlockBoundaries)
{
    ScopedTempDir dir;
    for (size_t junk : {size_t(1 << 20) - 44, size_t(1 << 20) - 40, size_t(1 << 20) - 37, size_t(3 << 20) + 5}) {
        SCOPED_TRACE(junk);
        WavLayout layout = Plain8k();
        layout.m_Before = {{"junk", std::vector<unsigned char>(junk, 0)}};
        layout.m_Data.assign(80, 0x80);
        ASSERT_TRUE(WriteWav(dir.File("b.wav"), layout));
        WavParser parser;
        ASSERT_TRUE(parser.Open(dir.WFile("b.wav"), true, nullptr));
        EXPECT_EQ(parser.GetFileInfo()->m_nDataOffset, 36 + 8 + junk + (junk & 1) + 8);

        // A chunk size that runs off the file: found by the byte search.
        std::vector<unsigned char> bytes = BuildWav(layout);
        bytes[40] = bytes[41] = bytes[42] = 0xFF;
        bytes[43] = 0x7F;
        ASSERT_TRUE(WriteFileBytes(dir.File("s.wav"), bytes));
        WavParser searched;
        ASSERT_TRUE(searched.Open(dir.WFile("s.wav"), true, nullptr));
        EXPECT_EQ(searched.GetFileInfo()->m_nDataOffset, 36 + 8 + junk + (junk & 1) + 8);
    }
}

// Rate, channels and width within bounds open, beyond them are refused,
// whether the data holds a few frames or a second's worth.
TEST(WavHostile, FormatsAreBoundedAtOpenWhateverTheLength)
{
    ScopedTempDir dir;
    struct Case {
        const char* what;
        uint16_t tag;
        uint16_t channels;
        uint32_t rate;
        uint16_t bits;
        int64_t byteRate; // -1: from the others
        bool opens;
    };
    const Case cases[] = {
        {"1 Hz", 1, 1, WavParser::kMinSampleRate, 8, -1, true},
        {"768 kHz", 1, 2, WavParser::kMaxSampleRate, 16, -1, true},
        {"768001 Hz", 1, 1, WavParser::kMaxSampleRate + 1, 8, -1, false},
        {"2 GHz", 1, 1, 2000000000, 8, 2000000000, false},
        {"0 Hz", 1, 1, 0, 8, 8000, false},
        {"64 channels", 1, WavParser::kMaxChannels, 8000, 8, -1, true},
        {"65 channels", 1, WavParser::kMaxChannels + 1, 8000, 8, -1, false},
        {"65535 channels", 1, 65535, 8000, 8, int64_t(65535) * 8000, false},
        {"0 channels", 1, 0, 8000, 8, 8000, false},
        {"24-bit", 1, 2, 48000, 24, -1, true},
        {"32-bit", 1, 2, 48000, 32, -1, true},
        {"32-bit float", 3, 2, 48000, 32, -1, true},
        {"64-bit float", 3, 1, 48000, 64, -1, false},
        {"64-bit integer", 1, 1, 8000, 64, -1, false},
        {"40 bits by byte rate", 1, 1, 8000, 16, 40000, false},
        {"12 bits by byte rate", 1, 1, 8000, 16, 12000, false},
        {"4 bits by byte rate", 1, 1, 8000, 8, 4000, false},
    };
    for (const Case& c : cases) {
        for (size_t frames : {size_t(4), size_t(std::min<uint32_t>(std::max<uint32_t>(c.rate, 1), 48000))}) {
            SCOPED_TRACE(std::string(c.what) + ", " + std::to_string(frames) + " frames");
            WavLayout layout;
            layout.m_nTag = c.tag;
            layout.m_nChannels = c.channels;
            layout.m_nRate = c.rate;
            layout.m_nBits = c.bits;
            layout.m_nByteRate = c.byteRate;
            const size_t frame = std::max<size_t>(size_t(c.channels) * c.bits / 8, 1);
            layout.m_Data.assign(std::min<size_t>(frames * frame, size_t(8) << 20), 0);
            ASSERT_TRUE(WriteWav(dir.File("f.wav"), layout));
            WavParser parser;
            EXPECT_EQ(parser.Open(dir.WFile("f.wav"), true, nullptr), c.opens);
            WavParser header;
            EXPECT_EQ(header.OpenHeader(dir.WFile("f.wav")), c.opens);
        }
    }
}

} // namespace

namespace {

// A gain's open reads the header only: the facts without a peak pass.
TEST(WavHostile, OpenWithoutPreDecodingReadsTheHeaderOnly)
{
    ScopedTempDir dir;
    WavLayout layout = Plain8k();
    layout.m_Data.assign(8000, 0x80);
    ASSERT_TRUE(WriteWav(dir.File("a.wav"), layout));
    WavParser header;
    ASSERT_TRUE(header.Open(dir.WFile("a.wav"), false, nullptr));
    EXPECT_EQ(header.GetFileInfo()->m_nDuration, 1000u);
    EXPECT_TRUE(header.GetPeaks()->empty());
    WavParser full;
    ASSERT_TRUE(full.Open(dir.WFile("a.wav"), true, nullptr));
    EXPECT_EQ(full.GetPeaks()->size(), 100u);

    // No audio opens neither way.
    layout.m_Data.clear();
    ASSERT_TRUE(WriteWav(dir.File("b.wav"), layout));
    EXPECT_FALSE(header.Open(dir.WFile("b.wav"), false, nullptr));
    EXPECT_FALSE(full.Open(dir.WFile("b.wav"), true, nullptr));
}

} // namespace
