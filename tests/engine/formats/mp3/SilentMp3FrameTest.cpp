/*
 * Checks that SilentMp3Frame::Make gives, for each of nine sample rates in stereo and mono, one
 * Layer III frame without a CRC. The frame uses bitrate index 1 and the requested rate and mode,
 * its size equals its header's frame length, and its body is all zero. A rate outside those nine
 * gives the stereo 44100 Hz frame.
 */
#include "engine/formats/mp3/SilentMp3Frame.h"

#include "engine/Bytes.h"
#include "engine/formats/mp3/MpegHeader.h"

#include <gtest/gtest.h>

#include <algorithm>
#include <vector>

TEST(SilentMp3Frame, EveryRateGetsOneWholeFrameOfItsOwnAtTheLowestBitrate)
{
    for (const int rate : {8000, 11025, 12000, 16000, 22050, 24000, 32000, 44100, 48000}) {
        for (const bool mono : {false, true}) {
            const std::vector<uint8_t> frame = SilentMp3Frame::Make(rate, mono);
            ASSERT_GE(frame.size(), 4u) << rate;
            const uint32_t v = ReadBE32(frame.data());
            EXPECT_TRUE(MpegHeader::IsLayer3Header(v)) << rate;
            EXPECT_FALSE(MpegHeader::HasCrc(v)) << rate;
            EXPECT_EQ(MpegHeader::BitrateIndex(v), 1) << rate;
            EXPECT_EQ(MpegHeader::SampleRateHz(MpegHeader::VersionId(v), MpegHeader::SampleRateIndex(v)), rate);
            EXPECT_EQ(MpegHeader::IsMono(v), mono) << rate;
            EXPECT_EQ(static_cast<int>(frame.size()), MpegHeader::FrameLength(v)) << rate;
            EXPECT_TRUE(std::all_of(frame.begin() + 4, frame.end(), [](uint8_t b) { return b == 0; })) << rate;
        }
    }
    // MPEG-1 at 32 kbit/s, MPEG-2 and 2.5 at 8 kbit/s.
    EXPECT_EQ(SilentMp3Frame::Make(44100, false).size(), 104u);
    // 72000 * 8 / 22050 is 26.12, which integer division cuts to 26; 44100 Hz gives 144000 * 32 /
    // 44100 = 104.49, cut to 104.
    EXPECT_EQ(SilentMp3Frame::Make(22050, false).size(), 26u);
    // 72000 * 8 / 8000 is exactly 72, and mono does not change the length.
    EXPECT_EQ(SilentMp3Frame::Make(8000, true).size(), 72u);
}

TEST(SilentMp3Frame, ARateNoVersionHasGetsTheStereoFrameOf44100)
{
    const std::vector<uint8_t> expected = SilentMp3Frame::Make(44100, false);
    for (const int rate : {0, -1, 44000, 96000})
        for (const bool mono : {false, true})
            EXPECT_EQ(SilentMp3Frame::Make(rate, mono), expected) << rate << " " << mono;
}
