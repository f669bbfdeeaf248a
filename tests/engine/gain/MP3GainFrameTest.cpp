/*
 * Tests MP3Gain's in-memory frame rewriting, which must change only the 8-bit global_gain fields
 * of Layer III side information and, where a frame has one, its CRC. Frames come from
 * BuildLayer3Frame with known layouts and from encoder-made fixtures walked by WalkMp3Frames. The
 * local Rewrite overloads call MP3Gain::RewriteFrame, and OtherFields and SameFields check that
 * every side-information field other than global_gain keeps its place and value. Separate tests
 * cover the bit helpers, the CRC-16, and how dB values turn into gain steps.
 */
#include "engine/gain/MP3Gain.h"

#include "tests/support/Mp3TestFrames.h"
#include "tests/support/TestSupport.h"

#include <gtest/gtest.h>

#include <algorithm>
#include <array>
#include <cstring>
#include <string>
#include <vector>

namespace {

using Bytes = std::vector<unsigned char>;

// The length is passed separately so that a frame can be presented as cut short while its buffer
// still holds all of it.
bool Rewrite(Bytes& frame, int steps, size_t length)
{
    return MP3Gain::RewriteFrame(frame.data(), static_cast<int>(length), steps);
}

bool Rewrite(Bytes& frame, int steps)
{
    return Rewrite(frame, steps, frame.size());
}

// With the global_gain fields dropped, what remains must be identical before and after any
// rewrite.
std::vector<SideInfoField> OtherFields(const unsigned char* frame)
{
    std::vector<SideInfoField> fields = ParseSideInfo(frame);
    fields.erase(std::remove_if(fields.begin(), fields.end(), [](const SideInfoField& f) { return f.m_bGlobalGain; }),
                 fields.end());
    return fields;
}

// Position and width are compared as well as value, so a field that shifted would fail even with
// an equal value.
bool SameFields(const std::vector<SideInfoField>& a, const std::vector<SideInfoField>& b)
{
    if (a.size() != b.size())
        return false;
    for (size_t i = 0; i < a.size(); ++i) {
        if (a[i].m_nBit != b[i].m_nBit || a[i].m_nBits != b[i].m_nBits || a[i].m_nValue != b[i].m_nValue)
            return false;
    }
    return true;
}

struct LayoutCase {
    const char* name;
    TestVersion version;
    bool stereo;
    bool crc;
    std::vector<int> frameBits; // first bit of each global_gain within the frame
};

TEST(MP3GainFrame, GlobalGainsChangeAtTheirBitPositionsOnly)
{
    // Bit positions of each global_gain. The CRC moves every position by 16 bits (71 to 87), and
    // within one layout the fields sit a fixed distance apart: 59 bits for MPEG-1, 63 for MPEG-2
    // stereo.
    const LayoutCase cases[] = {
        {"MPEG-1 mono", TestVersion::Mpeg1, false, false, {71, 130}},
        {"MPEG-1 mono CRC", TestVersion::Mpeg1, false, true, {87, 146}},
        {"MPEG-1 joint stereo", TestVersion::Mpeg1, true, false, {73, 132, 191, 250}},
        {"MPEG-1 joint stereo CRC", TestVersion::Mpeg1, true, true, {89, 148, 207, 266}},
        {"MPEG-2 mono", TestVersion::Mpeg2, false, false, {62}},
        {"MPEG-2 mono CRC", TestVersion::Mpeg2, false, true, {78}},
        {"MPEG-2 stereo", TestVersion::Mpeg2, true, false, {63, 126}},
        {"MPEG-2 stereo CRC", TestVersion::Mpeg2, true, true, {79, 142}},
        {"MPEG-2.5 mono CRC", TestVersion::Mpeg25, false, true, {78}},
        {"MPEG-2.5 stereo", TestVersion::Mpeg25, true, false, {63, 126}},
    };
    const int original[] = {100, 121, 142, 163};
    for (const LayoutCase& c : cases) {
        SCOPED_TRACE(c.name);
        for (uint32_t seed : {1u, 7u, 99u}) {
            // Only as many gains as the layout has fields: MPEG-2 mono gets just {100}.
            const std::vector<int> gains(original, original + c.frameBits.size());
            const Bytes before = BuildLayer3Frame(c.version, c.stereo, c.crc, gains, seed);
            Bytes after = before;
            ASSERT_TRUE(Rewrite(after, 5));
            for (size_t f = 0; f < c.frameBits.size(); ++f) {
                EXPECT_EQ(ReadFrameBits(before.data(), c.frameBits[f], 8), unsigned(gains[f]));
                // A rewrite by 5 steps turns 100 into 105 at each listed position.
                EXPECT_EQ(ReadFrameBits(after.data(), c.frameBits[f], 8), unsigned(gains[f] + 5));
            }
            // Every other bit stays, but for the CRC in bytes 4-5.
            for (int bit = 0; bit < static_cast<int>(before.size()) * 8; ++bit) {
                const bool inField = std::any_of(c.frameBits.begin(), c.frameBits.end(),
                                                 [bit](int first) { return bit >= first && bit < first + 8; });
                const bool inCrc = c.crc && bit >= 32 && bit < 48;
                if (!inField && !inCrc) {
                    ASSERT_EQ(ReadFrameBits(before.data(), bit, 1), ReadFrameBits(after.data(), bit, 1))
                        << "bit " << bit;
                }
            }
            if (c.crc) {
                EXPECT_TRUE(CrcMatches(after.data()));
            }
            // A shifted or resized field would pass the checks at fixed positions above but fail
            // here.
            EXPECT_TRUE(SameFields(OtherFields(before.data()), OtherFields(after.data())));
        }
    }
}

TEST(MP3GainFrame, ZeroStaysZeroAndValuesAreLimited)
{
    struct Case {
        int steps;
        std::vector<int> result;
    };
    // Each result is clamped to 0..255 and a zero gain is never raised. With 10 steps, 250 becomes
    // 255, 5 becomes 15 and 0 stays 0. With -27 steps, 5 drops to 0 and 250 becomes 223.
    const Case cases[] = {
        {10, {0, 255, 15, 138}}, {-27, {0, 223, 0, 101}}, {300, {0, 255, 255, 255}},
        {-300, {0, 0, 0, 0}},    {0, {0, 250, 5, 128}},
    };
    for (const Case& c : cases) {
        Bytes frame = BuildLayer3Frame(TestVersion::Mpeg1, true, true, {0, 250, 5, 128});
        ASSERT_TRUE(Rewrite(frame, c.steps));
        EXPECT_EQ(GlobalGains(frame.data()), c.result) << "steps " << c.steps;
        EXPECT_TRUE(CrcMatches(frame.data()));
    }
}

TEST(MP3GainFrame, LeavesAnythingButAWholeLayer3SideInformationAlone)
{
    const Bytes valid = BuildLayer3Frame(TestVersion::Mpeg1, true, true, {100, 100, 100, 100});
    struct Case {
        const char* name;
        int byte;
        unsigned char value;
    };
    // Each mutation overwrites one header byte; a rejected frame must come back byte for byte.
    const Case mutations[] = {
        {"broken sync", 1, 0x1A}, {"Layer II", 1, 0xFC},   {"Layer I", 1, 0xFE},       {"reserved version", 1, 0xEA},
        {"free format", 2, 0x00}, {"bitrate 15", 2, 0xF0}, {"sample rate 3", 2, 0x9C},
    };
    for (const Case& m : mutations) {
        Bytes frame = valid;
        frame[m.byte] = m.value;
        const Bytes before = frame;
        EXPECT_FALSE(Rewrite(frame, 4)) << m.name;
        EXPECT_EQ(frame, before) << m.name;
    }
    // A frame cut inside its side information (38 bytes with the CRC) is left
    // as it is; one that holds it all is rewritten.
    Bytes cut = valid;
    EXPECT_FALSE(Rewrite(cut, 4, 37));
    EXPECT_EQ(cut, valid);
    EXPECT_TRUE(Rewrite(cut, 4, 38));
    EXPECT_EQ(GlobalGains(cut.data()), (std::vector<int>{104, 104, 104, 104}));
    // A null buffer is refused even with a plausible length.
    EXPECT_FALSE(MP3Gain::RewriteFrame(nullptr, 400, 4));
}

TEST(MP3GainFrame, BitHelpers)
{
    int pos = 5;
    // Position 5 plus 59 bits is 64 bits, so 8 whole bytes with a remainder of 0. Then 41 bits is
    // 5 bytes with a remainder of 1.
    EXPECT_EQ(MP3Gain::AdvanceBits(&pos, 59), 8);
    EXPECT_EQ(pos, 0);
    EXPECT_EQ(MP3Gain::AdvanceBits(&pos, 41), 5);
    EXPECT_EQ(pos, 1);

    // At every offset the 8 bits straddle two bytes. The checks at 310 and 312 make sure the p
    // bits before the written value and the bits after it are untouched.
    for (int p = 0; p < 8; ++p) {
        uint8_t bytes[3] = {0xA5, 0x3C, 0x77};
        const unsigned expected = ReadFrameBits(bytes, p, 8);
        EXPECT_EQ(MP3Gain::ReadBits8(bytes, 0, p), expected) << "p " << p;
        MP3Gain::WriteBits8(bytes, 0, p, 0x5A);
        EXPECT_EQ(ReadFrameBits(bytes, p, 8), 0x5Au) << "p " << p;
        EXPECT_EQ(ReadFrameBits(bytes, 0, p), ReadFrameBits(std::array<uint8_t, 1>{0xA5}.data(), 0, p));
        const uint8_t original[3] = {0xA5, 0x3C, 0x77};
        EXPECT_EQ(ReadFrameBits(bytes, p + 8, 16 - p), ReadFrameBits(original, p + 8, 16 - p)) << "p " << p;
    }

    // The standard check value of this CRC-16 (register 0xFFFF, polynomial
    // 0x8005, no reflection, no final inversion).
    uint16_t crc = 0xFFFF;
    for (char ch : std::string("123456789"))
        crc = MP3Gain::CrcUpdate(crc, static_cast<uint8_t>(ch));
    EXPECT_EQ(crc, 0xAEE7);
}

TEST(MP3GainFrame, StepCounts)
{
    struct Constant {
        double dB;
        int steps;
    };
    // The expected counts are dB / 1.5 rounded to the nearest whole step. For example, -40 / 1.5 =
    // -26.7 gives -27, and -0.069 gives -0.05, which rounds to 0.
    for (const Constant& c : {Constant{6, 4}, {-40, -27}, {1, 1}, {-1, -1}, {0, 0}, {-11.392, -8}, {-0.069, 0}})
        EXPECT_EQ(MP3Gain::GainSteps(c.dB), c.steps) << c.dB;
    // The arguments are start dB, end dB, frame index and frame count. A constant 6 dB gives 4
    // steps at any frame.
    EXPECT_EQ(MP3Gain::RampSteps(6, 6, 17, 100), 4);
    EXPECT_EQ(MP3Gain::RampSteps(-40, -40, 0, 100), -27);

    // Fade out: 0 steps on frame 0; the last frame of N reaches -23, -26 or -27.
    struct Last {
        int frames;
        int steps;
    };
    // These follow amplitude linear from 1.0 to 0.01 at i / n. For 100 frames, frame 99 has a =
    // 0.0199, which is -34.0 dB or -22.7 steps, rounded to -23. Longer files push the last frame
    // closer to -40 dB.
    for (const Last& c : {Last{100, -23}, {443, -25}, {444, -26}, {3390, -26}, {3391, -27}}) {
        EXPECT_EQ(MP3Gain::RampSteps(0, -40, 0, c.frames), 0);
        EXPECT_EQ(MP3Gain::RampSteps(0, -40, c.frames - 1, c.frames), c.steps) << c.frames;
        // A fade in starts at -40 dB on frame 0, which is always -27 steps.
        EXPECT_EQ(MP3Gain::RampSteps(-40, 0, 0, c.frames), -27);
    }
}

struct FixtureCase {
    const char* file;
    bool mpeg1;
    bool stereo;
    bool crc;
};

// The lame-made fixtures, rewritten frame by frame in memory: only the
// global_gain fields and the CRC of audio frames change.
TEST(MP3GainFrame, FixtureFramesKeepEverythingButTheirGains)
{
    const FixtureCase cases[] = {
        {"crc-cbr.mp3", true, true, true},           {"crc-vbr.mp3", true, true, true},
        {"vbr-stereo.mp3", true, true, false},       {"mpeg1-mono-cbr.mp3", true, false, false},
        {"mpeg1-mono-vbr.mp3", true, false, false},  {"mpeg2-stereo-cbr.mp3", false, true, false},
        {"mpeg2-mono-vbr.mp3", false, false, false}, {"mpeg25-8k-mono.mp3", false, false, false},
        {"mpeg25-11k-vbr.mp3", false, true, false},  {"tags-v23-utf16.mp3", true, true, false},
    };
    for (const FixtureCase& c : cases) {
        SCOPED_TRACE(c.file);
        const Bytes source = ReadFileBytes(FixturePath(c.file));
        const std::vector<TestFrame> frames = WalkMp3Frames(source);
        ASSERT_GT(frames.size(), 40u);
        // The layout flags are checked on the last frame, which is an audio frame in every
        // fixture.
        const TestFrame& audio = frames.back();
        EXPECT_EQ(audio.m_bMpeg1, c.mpeg1);
        EXPECT_EQ(audio.m_bStereo, c.stereo);
        EXPECT_EQ(audio.m_bCrc, c.crc);

        if (c.crc) {
            // Our CRC reproduces the encoder's on every untouched frame.
            for (const TestFrame& f : frames) {
                Bytes frame(source.begin() + f.m_nOffset, source.begin() + f.m_nOffset + f.m_nLength);
                ASSERT_TRUE(CrcMatches(frame.data()));
                // Recomputing the CRC of an untouched frame must write back the encoder's own two
                // bytes, so the memcmp finds no change.
                MP3Gain::ComputeCrc(static_cast<int>(SideInfoEnd(frame.data())), frame.data());
                ASSERT_EQ(0, std::memcmp(frame.data(), &source[f.m_nOffset], frame.size()));
            }
        }

        for (int steps : {4, -5}) {
            Bytes file = source;
            // Every walked frame, including a VBR header frame, must be accepted by RewriteFrame.
            for (const TestFrame& f : frames)
                EXPECT_TRUE(MP3Gain::RewriteFrame(&file[f.m_nOffset], static_cast<int>(f.m_nLength), steps));
            ASSERT_EQ(file.size(), source.size());
            // Tags before and after the frames come back byte for byte.
            EXPECT_TRUE(std::equal(source.begin(), source.begin() + frames.front().m_nOffset, file.begin()));
            // The end of the last frame, where trailing tags such as ID3v1 begin.
            const size_t end = frames.back().m_nOffset + frames.back().m_nLength;
            EXPECT_TRUE(std::equal(source.begin() + end, source.end(), file.begin() + end));

            int changed = 0;
            for (const TestFrame& f : frames) {
                const unsigned char* a = &source[f.m_nOffset];
                const unsigned char* b = &file[f.m_nOffset];
                const size_t side = SideInfoEnd(a);
                // A header frame's all-zero gains stay zero, so the whole frame must be identical.
                if (f.m_bVbrHeader) {
                    // The header frame's side information is all zero.
                    EXPECT_EQ(0, std::memcmp(a, b, f.m_nLength));
                    continue;
                }
                // The first 4 bytes are the frame header; everything from the end of the side
                // information on is main data, and both must be unchanged.
                EXPECT_EQ(0, std::memcmp(a, b, 4));
                EXPECT_EQ(0, std::memcmp(a + side, b + side, f.m_nLength - side));
                EXPECT_TRUE(SameFields(OtherFields(a), OtherFields(b)));
                const std::vector<int> before = GlobalGains(a);
                const std::vector<int> after = GlobalGains(b);
                ASSERT_EQ(before.size(), after.size());
                for (size_t i = 0; i < before.size(); ++i) {
                    // ExpectedGain applies the same clamping and zero rule as the direct cases
                    // above.
                    EXPECT_EQ(after[i], ExpectedGain(before[i], steps));
                    changed += before[i] != after[i];
                }
                if (c.crc) {
                    EXPECT_TRUE(CrcMatches(b));
                }
            }
            // At least one gain must actually move, so a rewrite that changed nothing cannot pass
            // on fixtures whose gains are all 0 or clamped.
            EXPECT_GT(changed, 0);
        }
    }
}

} // namespace
