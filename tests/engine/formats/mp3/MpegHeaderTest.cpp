/*
 * Checks MpegHeader's static readers of a 32-bit frame header against the test support's frame
 * walker, side-information parser and reference CRC, over fixtures of each MPEG version, channel
 * mode and CRC setting. It also checks SmallestBitrateHolding against a table of headers and body
 * sizes. Each header is packed from four file bytes by HeaderAt before it goes to MpegHeader.
 */
#include "engine/formats/mp3/MpegHeader.h"
#include "tests/support/Mp3TestFrames.h"
#include "tests/support/TestSupport.h"

#include <gtest/gtest.h>

#include <string>
#include <vector>

namespace {

// Packs the four bytes at `at` big-endian, first byte highest, so the bytes FF FB 92 44 give
// 0xFFFB9244; the caller must keep at + 3 inside the file.
uint32_t HeaderAt(const std::vector<unsigned char>& file, size_t at)
{
    return (uint32_t(file[at]) << 24) | (uint32_t(file[at + 1]) << 16) | (uint32_t(file[at + 2]) << 8)
           | uint32_t(file[at + 3]);
}

} // namespace

// Every frame of files of each version, mode and protection, as the test's
// own walker and side-information parser read them.
TEST(MpegHeader, AgreesWithAnIndependentReadingOfRealFrames)
{
    const char* const files[] = {
        "cbr-128-stereo.mp3",       "mpeg1-mono-vbr.mp3",      "mpeg2-mono-vbr.mp3", "mpeg2-stereo-cbr.mp3",
        "mpeg25-8k-mono.mp3",       "mpeg25-11k-vbr.mp3",      "crc-cbr.mp3",        "crc-mpeg1-mono-vbr.mp3",
        "crc-mpeg2-stereo-vbr.mp3", "crc-mpeg25-mono-cbr.mp3", "vbr-stereo.mp3",
    };
    for (const char* name : files) {
        const std::vector<unsigned char> file = ReadFileBytes(FixturePath(name));
        const std::vector<TestFrame> frames = WalkMp3Frames(file);
        ASSERT_GT(frames.size(), 2u) << name;
        for (size_t i = 0; i < frames.size(); ++i) {
            const TestFrame& f = frames[i];
            const unsigned char* frame = file.data() + f.m_nOffset;
            const uint32_t v = HeaderAt(file, f.m_nOffset);
            SCOPED_TRACE(std::string(name) + " frame " + std::to_string(i));
            ASSERT_TRUE(MpegHeader::IsLayer3Header(v));
            // Every frame is compared with frame 0 of the same file, so frame 0 is also checked
            // against itself.
            EXPECT_TRUE(MpegHeader::IsSameStream(v, HeaderAt(file, frames[0].m_nOffset)));
            EXPECT_EQ(MpegHeader::FrameLength(v), static_cast<int>(f.m_nLength));
            EXPECT_EQ(MpegHeader::IsMpeg1(v), f.m_bMpeg1);
            EXPECT_EQ(MpegHeader::IsMono(v), !f.m_bStereo);
            EXPECT_EQ(MpegHeader::HasCrc(v), f.m_bCrc);
            // HasCrcByte sees only the second header byte and must agree with the reading of the
            // whole header.
            EXPECT_EQ(MpegHeader::HasCrcByte(frame[1]), f.m_bCrc);
            EXPECT_EQ(MpegHeader::SideInfoEnd(v), static_cast<int>(SideInfoEnd(frame)));
            // The offset is where main_data_begin starts inside the frame; the two bytes there
            // must decode to the first value the side-information parser reports.
            const int at = MpegHeader::MainDataBeginOffset(v);
            EXPECT_EQ(static_cast<unsigned>(MpegHeader::MainDataBegin(v, frame[at], frame[at + 1])),
                      ParseSideInfo(frame).front().m_nValue);
            // The CRC is compared only for protected frames the walker does not mark as VBR header
            // frames.
            if (f.m_bCrc && !f.m_bVbrHeader) {
                EXPECT_EQ(MpegHeader::FrameCrc(frame, MpegHeader::SideInfoEnd(v)), ReferenceCrc(frame));
            }
        }
    }
}

TEST(MpegHeader, SmallestBitrateHoldingABodySize)
{
    struct Case {
        uint32_t header;
        int bytes;
        uint32_t expected; // 0: no bitrate holds it
    };
    // MPEG-1 44.1 kHz at 128 kbit/s with padding (418 bytes); MPEG-2 22.05 kHz
    // mono at 32 kbit/s (104 bytes), with a CRC.
    const Case cases[] = {
        {0xFFFB9244u, 1, 0xFFFB1044u},    // 32 kbit/s, padding cleared
        {0xFFFB9244u, 418, 0xFFFBA044u},  // 160 kbit/s: 522 bytes; 128 gives 417 unpadded
        {0xFFFB9244u, 417, 0xFFFB9044u},  // its own bitrate without the padding
        {0xFFFB9244u, 1044, 0xFFFBE044u}, // 320 kbit/s, the largest
        {0xFFFB9244u, 1045, 0},
        {0xFFF240C4u, 105, 0xFFF250C4u}, // 40 kbit/s: 130 bytes
        {0xFFF240C4u, 418, 0xFFF2D0C4u}, // 144 kbit/s: 470 bytes
        {0xFFF240C4u, 523, 0},
    };
    // Besides the exact header, any nonzero answer must give a frame length that holds `bytes`.
    for (const Case& c : cases) {
        EXPECT_EQ(MpegHeader::SmallestBitrateHolding(c.header, c.bytes), c.expected)
            << std::hex << c.header << std::dec << " " << c.bytes;
        if (c.expected != 0) {
            EXPECT_GE(MpegHeader::FrameLength(c.expected), c.bytes);
        }
    }
}
