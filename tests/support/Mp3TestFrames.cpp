/*
 * Tools for building and checking MPEG Layer III frames in tests, working on raw bytes without the
 * engine. WalkMp3Frames finds frames after an ID3v2 tag by their header-derived lengths.
 * ParseSideInfo reads the side information field by field, marking the global_gain fields.
 * BuildLayer3Frame and ExpectGained both rely on ParseSideInfo, so a frame is built and later
 * checked at the same bit positions. ReferenceCrc covers header bytes 2–3 and the side
 * information, so it is recomputed after any gain is written.
 */
#include "tests/support/Mp3TestFrames.h"

#include <gtest/gtest.h>

#include <algorithm>
#include <cstring>
#include <stdexcept>

namespace {

// Indexes 0 and 15 hold 0, but IsLayer3Header rejects both, so a frame length is never computed
// from them.
constexpr int kBitrates1[16] = {0, 32, 40, 48, 56, 64, 80, 96, 112, 128, 160, 192, 224, 256, 320, 0};
constexpr int kBitrates2[16] = {0, 8, 16, 24, 32, 40, 48, 56, 64, 80, 96, 112, 128, 144, 160, 0};
constexpr int kRates1[3] = {44100, 48000, 32000};
constexpr int kRates2[3] = {22050, 24000, 16000};
constexpr int kRates25[3] = {11025, 12000, 8000};

bool IsLayer3Header(const unsigned char* h)
{
    // Accepts an 11-bit sync, any version but the reserved one, the Layer III bits (01), a bitrate
    // index other than 0 and 15, and a rate index other than 3.
    return h[0] == 0xFF && (h[1] & 0xE0) == 0xE0 && ((h[1] >> 3) & 3) != 1 && ((h[1] >> 1) & 3) == 1 && (h[2] >> 4) != 0
           && (h[2] >> 4) != 15 && ((h[2] >> 2) & 3) != 3;
}

size_t HeaderFrameLength(const unsigned char* h)
{
    const int version = (h[1] >> 3) & 3;
    const int rateIndex = (h[2] >> 2) & 3;
    const int pad = (h[2] >> 1) & 1;
    const bool mpeg1 = version == 3;
    const int kbps = (mpeg1 ? kBitrates1 : kBitrates2)[h[2] >> 4];
    const int rate = version == 3 ? kRates1[rateIndex] : version == 2 ? kRates2[rateIndex] : kRates25[rateIndex];
    // For example, MPEG-1 at 128 kbps and 44100 Hz without padding gives 144000 * 128 / 44100 =
    // 417. MPEG-2 at 64 kbps and 22050 Hz gives 208.
    return static_cast<size_t>((mpeg1 ? 144000 : 72000) * kbps / rate + pad);
}

class BitReader {
public:
    // Bit 0 is the top bit of byte 0.
    BitReader(const unsigned char* data, int bit) : m_pData(data), m_nBit(bit) {}
    SideInfoField Take(int bits, bool globalGain = false)
    {
        // The field records its start bit before the reader advances, so a writer can put a new
        // value at the same place.
        SideInfoField f{m_nBit, bits, ReadFrameBits(m_pData, m_nBit, bits), globalGain};
        m_nBit += bits;
        return f;
    }

private:
    const unsigned char* m_pData;
    int m_nBit;
};

// Writes most significant bit first, as ReadFrameBits reads. Only the `count` bits are set or
// cleared; the rest of each byte is kept.
void WriteFrameBits(unsigned char* frame, int bit, int count, unsigned value)
{
    for (int i = 0; i < count; ++i) {
        const int b = bit + i;
        const unsigned char mask = static_cast<unsigned char>(0x80 >> (b % 8));
        if ((value >> (count - 1 - i)) & 1)
            frame[b / 8] |= mask;
        else
            frame[b / 8] &= static_cast<unsigned char>(~mask);
    }
}

} // namespace

// Reads `count` bits, top bit first, from a bit offset. count must stay within 32 for the result
// to fit.
unsigned ReadFrameBits(const unsigned char* frame, int bit, int count)
{
    unsigned v = 0;
    for (int i = 0; i < count; ++i) {
        const int b = bit + i;
        v = (v << 1) | ((frame[b / 8] >> (7 - b % 8)) & 1);
    }
    return v;
}

std::vector<TestFrame> WalkMp3Frames(const std::vector<unsigned char>& file)
{
    std::vector<TestFrame> frames;
    size_t pos = 0;
    // The ID3v2 size is sync-safe in bytes 6 to 9, and the 10-byte header comes on top.
    if (file.size() >= 10 && std::memcmp(file.data(), "ID3", 3) == 0)
        pos = 10 + ((size_t(file[6]) << 21) | (size_t(file[7]) << 14) | (size_t(file[8]) << 7) | file[9]);
    // Walking stops at the first bytes that are not a Layer III header, for example a trailing
    // ID3v1 tag.
    while (pos + 4 <= file.size() && IsLayer3Header(&file[pos])) {
        const unsigned char* h = &file[pos];
        TestFrame f;
        f.m_nOffset = pos;
        f.m_nLength = HeaderFrameLength(h);
        f.m_bMpeg1 = ((h[1] >> 3) & 3) == 3;
        f.m_bStereo = (h[3] >> 6) != 3;
        f.m_bCrc = (h[1] & 1) == 0;
        // A frame cut short by the end of the buffer is not listed.
        if (pos + f.m_nLength > file.size())
            break;
        const size_t side = SideInfoEnd(h);
        for (const char* tag : {"Xing", "Info", "VBRI"}) {
            if (side + 4 <= f.m_nLength && std::memcmp(h + side, tag, 4) == 0)
                f.m_bVbrHeader = true;
            // lame places it as if there were no CRC.
            if (f.m_bCrc && side + 2 <= f.m_nLength && std::memcmp(h + side - 2, tag, 4) == 0)
                f.m_bVbrHeader = true;
            // 36 is where the side information of an MPEG-1 stereo frame without CRC ends (4 +
            // 32).
            if (f.m_nLength >= 40 && std::memcmp(h + 36, tag, 4) == 0)
                f.m_bVbrHeader = true;
        }
        frames.push_back(f);
        pos += f.m_nLength;
    }
    return frames;
}

size_t SideInfoEnd(const unsigned char* frame)
{
    const bool mpeg1 = ((frame[1] >> 3) & 3) == 3;
    const bool stereo = (frame[3] >> 6) != 3;
    const size_t side = mpeg1 ? (stereo ? 32 : 17) : (stereo ? 17 : 9);
    // For example, MPEG-1 stereo with CRC gives 6 + 32 = 38, and MPEG-2 mono without CRC gives 4 +
    // 9 = 13.
    return ((frame[1] & 1) == 0 ? 6 : 4) + side;
}

std::vector<SideInfoField> ParseSideInfo(const unsigned char* frame)
{
    const bool mpeg1 = ((frame[1] >> 3) & 3) == 3;
    const int channels = (frame[3] >> 6) == 3 ? 1 : 2;
    // Reading starts after the header and any CRC. The caller must supply at least SideInfoEnd
    // bytes.
    BitReader r(frame, ((frame[1] & 1) == 0 ? 6 : 4) * 8);
    std::vector<SideInfoField> fields;
    fields.push_back(r.Take(mpeg1 ? 9 : 8));                                             // main_data_begin
    fields.push_back(r.Take(mpeg1 ? (channels == 1 ? 5 : 3) : (channels == 1 ? 1 : 2))); // private bits
    if (mpeg1) {
        for (int ch = 0; ch < channels; ++ch)
            fields.push_back(r.Take(4)); // scfsi
    }
    const int granules = mpeg1 ? 2 : 1;
    for (int gr = 0; gr < granules; ++gr) {
        for (int ch = 0; ch < channels; ++ch) {
            fields.push_back(r.Take(12));            // part2_3_length
            fields.push_back(r.Take(9));             // big_values
            fields.push_back(r.Take(8, true));       // global_gain
            fields.push_back(r.Take(mpeg1 ? 4 : 9)); // scalefac_compress
            const SideInfoField windowSwitching = r.Take(1);
            fields.push_back(windowSwitching);
            if (windowSwitching.m_nValue) {
                fields.push_back(r.Take(2)); // block_type
                fields.push_back(r.Take(1)); // mixed_block_flag
                for (int i = 0; i < 2; ++i)
                    fields.push_back(r.Take(5)); // table_select
                for (int i = 0; i < 3; ++i)
                    fields.push_back(r.Take(3)); // subblock_gain
            } else {
                for (int i = 0; i < 3; ++i)
                    fields.push_back(r.Take(5)); // table_select
                fields.push_back(r.Take(4));     // region0_count
                fields.push_back(r.Take(3));     // region1_count
            }
            if (mpeg1)
                fields.push_back(r.Take(1)); // preflag
            fields.push_back(r.Take(1));     // scalefac_scale
            fields.push_back(r.Take(1));     // count1table_select
        }
    }
    return fields;
}

// Gains come granule by granule, channel by channel inside each. MPEG-1 stereo gives four: gr0
// ch0, gr0 ch1, gr1 ch0, gr1 ch1.
std::vector<int> GlobalGains(const unsigned char* frame)
{
    std::vector<int> gains;
    for (const SideInfoField& f : ParseSideInfo(frame)) {
        if (f.m_bGlobalGain)
            gains.push_back(static_cast<int>(f.m_nValue));
    }
    return gains;
}

uint16_t ReferenceCrc(const unsigned char* frame)
{
    // Bit-serial form of the generator x^16 + x^15 + x^2 + 1 over bytes 2, 3
    // and the side information.
    const size_t end = SideInfoEnd(frame);
    // Starts from all ones. Bytes 4 and 5, the CRC itself, are not fed.
    unsigned crc = 0xFFFF;
    auto feed = [&crc](unsigned char byte) {
        for (int i = 0; i < 8; ++i) {
            const unsigned in = (byte >> (7 - i)) & 1;
            const unsigned top = (crc >> 15) & 1;
            crc = (crc << 1) & 0xFFFF;
            // The register shifts left, and 0x8005 is XORed in when the input bit differs from the
            // bit shifted out.
            if (in != top)
                crc ^= 0x8005;
        }
    };
    feed(frame[2]);
    feed(frame[3]);
    for (size_t i = 6; i < end; ++i)
        feed(frame[i]);
    return static_cast<uint16_t>(crc);
}

bool CrcMatches(const unsigned char* frame)
{
    // Bytes 4 and 5 are read big-endian. The result means something only for frames whose
    // protection bit is clear.
    return ((frame[4] << 8) | frame[5]) == ReferenceCrc(frame);
}

std::vector<unsigned char> BuildLayer3Frame(TestVersion version, bool stereo, bool crc, const std::vector<int>& gains,
                                            uint32_t seed)
{
    unsigned char h[4] = {0xFF, 0, 0, 0};
    // The version bits are 3 for MPEG-1, 2 for MPEG-2 and 0 for MPEG-2.5.
    const unsigned char versionBits = version == TestVersion::Mpeg1 ? 3 : version == TestVersion::Mpeg2 ? 2 : 0;
    h[1] = static_cast<unsigned char>(0xE0 | (versionBits << 3) | (1 << 1) | (crc ? 0 : 1));
    // 128 kbps at 44.1 kHz for MPEG-1, 64 kbps for the others, first rate.
    h[2] = static_cast<unsigned char>((version == TestVersion::Mpeg1 ? 9 : 8) << 4);
    h[3] = stereo ? 0x64 : 0xC4; // joint stereo, or mono; original
    // The length follows from the header: 417 bytes for MPEG-1 and MPEG-2.5, 208 for MPEG-2.
    std::vector<unsigned char> frame(HeaderFrameLength(h));
    std::memcpy(frame.data(), h, 4);
    uint32_t state = seed;
    // Every byte after the header is filled from the seed, so the same seed always builds the same
    // frame. The gains and CRC are then written over.
    for (size_t i = 4; i < frame.size(); ++i) {
        state = state * 1664525u + 1013904223u;
        frame[i] = static_cast<unsigned char>(state >> 24);
    }
    size_t g = 0;
    for (const SideInfoField& f : ParseSideInfo(frame.data())) {
        if (!f.m_bGlobalGain)
            continue;
        // gains must hold exactly one value per global_gain field (channels × granules); otherwise
        // std::invalid_argument is thrown. Only the low 8 bits of each value are written.
        if (g >= gains.size())
            throw std::invalid_argument("too few global_gain values");
        WriteFrameBits(frame.data(), f.m_nBit, 8, static_cast<unsigned>(gains[g++]));
    }
    if (g != gains.size())
        throw std::invalid_argument("too many global_gain values");
    // The CRC comes last because it covers the side information holding the new gains.
    if (crc) {
        const uint16_t c = ReferenceCrc(frame.data());
        frame[4] = static_cast<unsigned char>(c >> 8);
        frame[5] = static_cast<unsigned char>(c & 0xFF);
    }
    return frame;
}

int ExpectedGain(int v, int steps)
{
    // A gain of 0 stays 0; any other is clamped to 0–255. For example, 250 with +10 gives 255, and
    // 3 with −5 gives 0.
    return v == 0 ? 0 : std::clamp(v + steps, 0, 255);
}

void ExpectGained(const std::vector<unsigned char>& before, const std::vector<unsigned char>& after,
                  const std::function<int(int)>& steps)
{
    // A failed ASSERT here returns from this function only, not from the calling test.
    ASSERT_EQ(after.size(), before.size());
    const std::vector<TestFrame> frames = WalkMp3Frames(before);
    ASSERT_FALSE(frames.empty());
    // Frames are walked in `before` only; the equal sizes and equal headers checked below keep
    // `after` at the same offsets.
    EXPECT_TRUE(std::equal(before.begin(), before.begin() + static_cast<long>(frames.front().m_nOffset), after.begin()))
        << "bytes before the first frame";
    const size_t end = frames.back().m_nOffset + frames.back().m_nLength;
    EXPECT_TRUE(
        std::equal(before.begin() + static_cast<long>(end), before.end(), after.begin() + static_cast<long>(end)))
        << "bytes after the last frame";
    int audio = 0;
    for (const TestFrame& f : frames) {
        const unsigned char* a = &before[f.m_nOffset];
        const unsigned char* b = &after[f.m_nOffset];
        // A VBR header frame must stay byte for byte and does not count in the audio index passed
        // to steps.
        if (f.m_bVbrHeader) {
            EXPECT_EQ(0, std::memcmp(a, b, f.m_nLength)) << "VBR header frame";
            continue;
        }
        const size_t side = SideInfoEnd(a);
        ASSERT_EQ(0, std::memcmp(a, b, 4)) << "frame " << audio;
        // The header and everything after the side information must be unchanged, so only
        // side-info bits can differ.
        ASSERT_EQ(0, std::memcmp(a + side, b + side, f.m_nLength - side)) << "frame " << audio;
        const std::vector<int> oldGains = GlobalGains(a);
        const std::vector<int> newGains = GlobalGains(b);
        // steps gives each audio frame's own gain change, by its index among audio frames.
        const int s = steps(audio);
        for (size_t i = 0; i < oldGains.size(); ++i)
            ASSERT_EQ(newGains[i], ExpectedGain(oldGains[i], s)) << "frame " << audio << " field " << i;
        std::vector<SideInfoField> x = ParseSideInfo(a);
        std::vector<SideInfoField> y = ParseSideInfo(b);
        // Every field other than global_gain must keep its value.
        for (size_t i = 0; i < x.size(); ++i) {
            if (!x[i].m_bGlobalGain) {
                ASSERT_EQ(x[i].m_nValue, y[i].m_nValue) << "frame " << audio << " field at bit " << x[i].m_nBit;
            }
        }
        if (f.m_bCrc) {
            ASSERT_TRUE(CrcMatches(b)) << "frame " << audio;
        }
        ++audio;
    }
}

int CountAudioFrames(const std::vector<unsigned char>& file)
{
    int n = 0;
    for (const TestFrame& f : WalkMp3Frames(file))
        n += !f.m_bVbrHeader;
    return n;
}

std::vector<unsigned char> RepeatAudioFrames(const std::vector<unsigned char>& file, size_t bytes)
{
    // A leading VBR header frame is left out of the copy.
    std::vector<TestFrame> frames = WalkMp3Frames(file);
    if (!frames.empty() && frames.front().m_bVbrHeader)
        frames.erase(frames.begin());
    std::vector<unsigned char> out;
    if (frames.size() < 2)
        return out;
    const auto begin = file.begin() + static_cast<long>(frames.front().m_nOffset);
    // The copied span runs from the first audio frame up to the start of the last one, so each
    // pass ends on a frame boundary.
    const auto end = file.begin() + static_cast<long>(frames.back().m_nOffset);
    out.reserve(bytes + static_cast<size_t>(end - begin));
    // Whole passes only, so the result can exceed `bytes`. For example, four 417-byte frames per
    // pass (1668 bytes) and bytes 4000 give three passes, 5004 bytes. A bytes value of 0 gives an
    // empty result.
    while (out.size() < bytes)
        out.insert(out.end(), begin, end);
    return out;
}

std::vector<unsigned char> SilentMp3(int frames)
{
    std::vector<unsigned char> bytes;
    for (int i = 0; i < frames; ++i) {
        // Each frame is the 4-byte header plus 413 zero bytes, 417 in all: the length
        // HeaderFrameLength gives for this header. WalkMp3Frames therefore steps from frame to
        // frame. The side information is all zero, and so are main_data_begin and every
        // part2_3_length.
        const unsigned char header[4] = {0xFF, 0xFB, 0x90, 0x00};
        bytes.insert(bytes.end(), header, header + 4);
        bytes.insert(bytes.end(), 413, 0);
    }
    return bytes;
}
