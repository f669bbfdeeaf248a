/*
 * Builds raw AAC blocks bit by bit with BitWriter and small syntax helpers. It walks them with
 * AacLocator::WalkAccessUnit and checks the gain nodes, result codes and end positions. Helpers
 * write fields in stream order, so a test composes elements by calling them in sequence. End
 * appends the terminating element and byte-aligns. kResults pairs each malformed or unsupported
 * layout with the result code the walk must return. A final test checks how AacStreamConfig::Parse
 * reads the configuration bits.
 */
#include "engine/formats/mp4/AacLocator.h"

#include "engine/formats/mp4/AacHuffman.h"

#include <gtest/gtest.h>

#include <cstdint>
#include <string>
#include <vector>

namespace {

// Writes fields most significant bit first.
class BitWriter {
public:
    // Writes the low bits of value, highest first, and starts a new zero byte at each byte
    // boundary. For example, Put(5, 3) on an empty writer gives the byte 0xA0.
    BitWriter& Put(uint32_t value, int bits)
    {
        for (int i = bits - 1; i >= 0; --i) {
            if (m_nBits % 8 == 0)
                m_Bytes.push_back(0);
            if ((value >> i) & 1)
                m_Bytes.back() |= uint8_t(0x80 >> (m_nBits % 8));
            ++m_nBits;
        }
        return *this;
    }
    // Writes the book's code for index at that code's own length.
    BitWriter& Codeword(int book, int index)
    {
        return Put(AacHuffman::Code(book, index), AacHuffman::Length(book, index));
    }
    // Pads with zero bits up to the next byte boundary; it writes nothing when already aligned.
    BitWriter& Align()
    {
        while (m_nBits % 8)
            Put(0, 1);
        return *this;
    }
    size_t Bits() const { return m_nBits; }
    std::vector<uint8_t> Bytes() const { return m_Bytes; }

private:
    std::vector<uint8_t> m_Bytes;
    size_t m_nBits = 0;
};

// Object type 2, with sampling index 4 and two channels unless given.
AacStreamConfig Lc(int sfIndex = 4, int channels = 2)
{
    AacStreamConfig c;
    c.m_nObjectType = 2;
    c.m_nSfIndex = sfIndex;
    c.m_nChannelConfig = channels;
    return c;
}

// A single channel element, instance tag 0, up to its global gain of 100.
BitWriter SingleChannel()
{
    BitWriter b;
    b.Put(0, 3).Put(0, 4).Put(100, 8);
    return b;
}

// A long-window ics_info with max_sfb bands.
void IcsInfo(BitWriter& b, int maxSfb, int windowSequence = 0)
{
    // Reserved bit, window_sequence, then window_shape. Short windows (sequence 2) take a 4-bit
    // max_sfb and 7 grouping bits; others take a 6-bit max_sfb and the predictor flag.
    b.Put(0, 1).Put(uint32_t(windowSequence), 2).Put(0, 1);
    if (windowSequence == 2)
        b.Put(uint32_t(maxSfb), 4).Put(0, 7);
    else
        b.Put(uint32_t(maxSfb), 6).Put(0, 1); // predictor_data_present
}

// One section of `book` over `bands` long-window bands (fewer than 31).
void Section(BitWriter& b, int book, int bands)
{
    // A length of 31 would be read as an escape with another length field after it, as
    // SectionPastBand51 uses.
    b.Put(uint32_t(book), 4).Put(uint32_t(bands), 5);
}

// A channel stream with no bands and nothing after its side data.
void EmptyStream(BitWriter& b, int gain, bool withInfo = true)
{
    b.Put(uint32_t(gain), 8);
    if (withInfo)
        IcsInfo(b, 0);
    b.Put(0, 3); // pulse, tns, gain control
}

void Sce(BitWriter& b, int gain)
{
    // Element id 0 and instance tag 0.
    b.Put(0, 3).Put(0, 4);
    EmptyStream(b, gain);
}

void Cpe(BitWriter& b, int gain1, int gain2)
{
    // Element id 1. With common_window 0, each stream carries its own ics_info.
    b.Put(1, 3).Put(0, 4).Put(0, 1); // no common window
    EmptyStream(b, gain1);
    EmptyStream(b, gain2);
}

std::vector<uint8_t> End(BitWriter& b)
{
    // Element id 7 ends the block.
    b.Put(7, 3).Align();
    return b.Bytes();
}

struct Walked {
    int m_nResult;
    std::vector<GainNode> m_Nodes;
    uint64_t m_nEnd;
};

// A fresh locator per call, so no earlier unit's channel layout affects the walk.
Walked Walk(const std::vector<uint8_t>& unit, const AacStreamConfig& config = Lc(), uint32_t sample = 1)
{
    AacLocator locator(config);
    Walked w;
    w.m_nResult = locator.WalkAccessUnit(unit.data(), unit.size(), sample, &w.m_Nodes);
    w.m_nEnd = locator.GetLastBitPosition();
    return w;
}

TEST(AacLocator, RecordsWhereEachGlobalGainLies)
{
    // Fill elements of count 0 (7 bits each) move the SCE's global_gain:
    // 0 fills put it at bit 7, 4 at bit 35, 7 at bit 56.
    struct Case {
        int fills;
        uint32_t byte;
        uint8_t bits;
    };
    // m_nBits is 8 minus the gain's bit offset in its byte: 1 for bit 7 and 5 for bit 35. It is 0
    // when the gain starts on a byte boundary, as at bit 56.
    for (const Case& c : {Case{0, 0, 1}, Case{4, 4, 5}, Case{7, 7, 0}}) {
        SCOPED_TRACE(c.fills);
        BitWriter b;
        for (int i = 0; i < c.fills; ++i)
            b.Put(6, 3).Put(0, 4);
        Sce(b, 170);
        const Walked w = Walk(End(b), Lc(4, 1), 9);
        ASSERT_EQ(w.m_nResult, 0);
        ASSERT_EQ(w.m_Nodes.size(), 1u);
        EXPECT_EQ(w.m_Nodes[0].m_nSample, 9u);
        EXPECT_EQ(w.m_Nodes[0].m_nByteOffset, c.byte);
        EXPECT_EQ(w.m_Nodes[0].m_nBits, c.bits);
        EXPECT_EQ(w.m_Nodes[0].m_nValue, 170);
        // The end lies after the terminating element and its padding, so it is byte aligned.
        EXPECT_EQ(w.m_nEnd % 8, 0u);
    }
}

TEST(AacLocator, OneNodePerChannelStreamUnlessItsGainIsZero)
{
    {
        BitWriter b;
        Sce(b, 100);
        EXPECT_EQ(Walk(End(b)).m_Nodes.size(), 1u);
    }
    {
        BitWriter b;
        Cpe(b, 100, 120);
        const Walked w = Walk(End(b));
        ASSERT_EQ(w.m_Nodes.size(), 2u);
        EXPECT_EQ(w.m_Nodes[0].m_nValue, 100);
        EXPECT_EQ(w.m_Nodes[1].m_nValue, 120);
    }
    {
        // A zero gain in the first stream gives no node, yet the walk still succeeds and records
        // the second.
        BitWriter b;
        Cpe(b, 0, 120);
        const Walked w = Walk(End(b));
        ASSERT_EQ(w.m_nResult, 0);
        ASSERT_EQ(w.m_Nodes.size(), 1u);
        EXPECT_EQ(w.m_Nodes[0].m_nValue, 120);
    }
}

// Scale factor index 120 adds 60 to the running 250, giving 310, outside 0..255, and the walk
// fails with 4. The first stream's node was recorded before that, and the second stream is never
// reached.
TEST(AacLocator, ScaleFactorOutOfRangeKeepsTheNodesBeforeIt)
{
    BitWriter b;
    b.Put(1, 3).Put(0, 4).Put(0, 1);
    // First stream: band 0 in book 1, scale factor 250 + 60 = 310.
    b.Put(250, 8);
    IcsInfo(b, 1);
    Section(b, 1, 1);
    b.Codeword(0, 120);
    // pulse_data_present, tns_data_present and gain_control_data_present, all 0.
    b.Put(0, 3);
    b.Codeword(1, 40); // four zero lines
    EmptyStream(b, 90);
    const Walked w = Walk(End(b));
    EXPECT_EQ(w.m_nResult, 4);
    ASSERT_EQ(w.m_Nodes.size(), 1u);
    EXPECT_EQ(w.m_Nodes[0].m_nValue, 250);
}

// The first band's index 63 adds 3 (250 to 253). The book 0 band reads nothing. The noise bands
// read 9 raw bits, then a codeword. The last band adds 2 (255, in range) or 3 (256, out of range,
// result 4).
TEST(AacLocator, ScaleFactorsRunOnAcrossZeroAndNoiseBands)
{
    // Bands: book 1, book 0, noise, noise, book 1. The noise values leave
    // the running scale factor alone: 250 + 3, then + 2 is still in range,
    // + 3 is not.
    for (const int last : {2, 3}) {
        SCOPED_TRACE(last);
        BitWriter b;
        b.Put(1, 3).Put(0, 4).Put(0, 1);
        b.Put(250, 8);
        IcsInfo(b, 5);
        Section(b, 1, 1);
        Section(b, 0, 1);
        Section(b, 13, 2);
        Section(b, 1, 1);
        b.Codeword(0, 63);
        b.Put(0x1FF, 9);   // the first noise band
        b.Codeword(0, 20); // the second: -40, not counted
        b.Codeword(0, 60 + last);
        b.Put(0, 3);
        // The spectral data of the two book-1 bands; the book 0 and noise bands carry none.
        b.Codeword(1, 40).Codeword(1, 40);
        // The second stream's global_gain is its first field, so its node must lie in the byte
        // holding this bit.
        const size_t second = b.Bits();
        EmptyStream(b, 90);
        const Walked w = Walk(End(b));
        if (last == 3) {
            EXPECT_EQ(w.m_nResult, 4);
            EXPECT_EQ(w.m_Nodes.size(), 1u);
            continue;
        }
        ASSERT_EQ(w.m_nResult, 0);
        ASSERT_EQ(w.m_Nodes.size(), 2u);
        EXPECT_EQ(w.m_Nodes[1].m_nByteOffset, second / 8);
        EXPECT_EQ(w.m_Nodes[1].m_nValue, 90);
    }
}

TEST(AacLocator, SbrDataAfterAChannelPairIsRefusedAfterASingleChannelPassedOver)
{
    // Fill element with count 2 (16 bits): a 4-bit extension type of 13, then 12 payload bits.
    auto sbrFill = [](BitWriter& b) { b.Put(6, 3).Put(2, 4).Put(13, 4).Put(0, 12); };
    {
        BitWriter b;
        Cpe(b, 100, 100);
        sbrFill(b);
        // After a channel pair the SBR payload ends the walk with 24.
        EXPECT_EQ(Walk(End(b)).m_nResult, 24);
    }
    {
        BitWriter b;
        Sce(b, 100);
        sbrFill(b);
        const Walked w = Walk(End(b), Lc(4, 1));
        EXPECT_EQ(w.m_nResult, 0);
        EXPECT_EQ(w.m_Nodes.size(), 1u);
        // After a single channel the payload is passed over, and the walk ends exactly at the
        // aligned end of the unit.
        EXPECT_EQ(w.m_nEnd, b.Bits());
    }
}

TEST(AacLocator, TagSamplesArePassedOver)
{
    std::vector<uint8_t> tag(128, 0xFF);
    tag[0] = 'T';
    tag[1] = 'A';
    tag[2] = 'G';
    // A unit of exactly 128 bytes starting with "TAG" gives result 0 and no nodes.
    const Walked w = Walk(tag);
    EXPECT_EQ(w.m_nResult, 0);
    EXPECT_TRUE(w.m_Nodes.empty());
    // One byte shorter, it is walked: "TAG" reads as a CCE (id 2).
    tag.pop_back();
    EXPECT_EQ(Walk(tag).m_nResult, 6);
}

TEST(AacLocator, AncillaryDataIsPassedOverByItsOwnLength)
{
    BitWriter b;
    // A fill element of 6 bytes: a data element of 3 ancillary bytes
    // (type, version, length byte, 3 bytes = 5 bytes), then fill data of
    // one byte (type and nibble).
    b.Put(6, 3).Put(6, 4);
    // Extension type 2, a 4-bit version field, a length byte of 3, then the three bytes.
    b.Put(2, 4).Put(0, 4).Put(3, 8).Put(0xAAAAAA, 24);
    // Extension type 1 with its 4-bit nibble fills the sixth byte.
    b.Put(1, 4).Put(0, 4);
    Sce(b, 77);
    const Walked w = Walk(End(b), Lc(4, 1));
    ASSERT_EQ(w.m_nResult, 0);
    ASSERT_EQ(w.m_Nodes.size(), 1u);
    EXPECT_EQ(w.m_Nodes[0].m_nValue, 77);
    // 7 + 48 + 7 bits before the global_gain.
    EXPECT_EQ(w.m_Nodes[0].m_nByteOffset, 62u / 8);
    // 62 / 8 gives byte 7, and 62 % 8 = 6 leaves 2 of the gain's bits in that byte.
    EXPECT_EQ(w.m_Nodes[0].m_nBits, 8 - 62 % 8);
}

TEST(AacLocator, AGainThatRunsPastTheEndIsNotRecorded)
{
    // The SCE's id and tag fill 7 bits of a one-byte unit: its global_gain
    // would be the unit's last bit and seven bits past it.
    const std::vector<uint8_t> unit = {0x01};
    const Walked w = Walk(unit, Lc(4, 1));
    EXPECT_TRUE(w.m_Nodes.empty());
}

// A unit and the result it must give.
struct ResultCase {
    const char* what;
    int result;
    AacStreamConfig config;
    std::vector<uint8_t> (*build)();
};

std::vector<uint8_t> GainControl()
{
    BitWriter b = SingleChannel();
    IcsInfo(b, 0);
    // pulse and tns absent, gain_control_data_present set: result 1.
    b.Put(0, 2).Put(1, 1);
    return End(b);
}

std::vector<uint8_t> PulseInShortWindows()
{
    BitWriter b = SingleChannel();
    IcsInfo(b, 0, 2);
    // pulse_data_present, number_pulse, pulse_start_sfb, then one 5-bit offset and 4-bit
    // amplitude. In short windows this gives result 2.
    b.Put(1, 1).Put(0, 2).Put(0, 6).Put(0, 9); // one pulse at band 0
    b.Put(0, 2);
    return End(b);
}

std::vector<uint8_t> Coupling()
{
    BitWriter b;
    // Element id 2: a coupling channel element, result 6.
    b.Put(2, 3);
    return End(b);
}

// 33 pairs make 66 channels, more than 64.
std::vector<uint8_t> ThirtyThreePairs()
{
    BitWriter b;
    for (int i = 0; i < 33; ++i)
        Cpe(b, 100, 100);
    return End(b);
}

std::vector<uint8_t> PairsThenSingle()
{
    BitWriter b;
    for (int i = 0; i < 32; ++i)
        Cpe(b, 100, 100);
    Sce(b, 100);
    return End(b);
}

std::vector<uint8_t> NoChannels()
{
    BitWriter b;
    return End(b);
}

std::vector<uint8_t> FortyNineElements()
{
    BitWriter b;
    for (int i = 0; i < 49; ++i)
        Sce(b, 100);
    return End(b);
}

std::vector<uint8_t> Empty()
{
    return {};
}

std::vector<uint8_t> SectionPastBand51()
{
    BitWriter b = SingleChannel();
    IcsInfo(b, 49);
    // Book 0 with a section length of 31 (escape) plus 21 covers 52 bands.
    b.Put(0, 4).Put(31, 5).Put(21, 5); // 52 bands
    return End(b);
}

std::vector<uint8_t> PulseBeyondTheFrame()
{
    BitWriter b = SingleChannel();
    IcsInfo(b, 49);
    // 31 + 18 = 49 bands, all of book 0.
    b.Put(0, 4).Put(31, 5).Put(18, 5); // one zero section of 49 bands
    b.Put(1, 1).Put(3, 2).Put(48, 6);  // four pulses from band 48 (line 928)
    for (int i = 0; i < 4; ++i)
        b.Put(31, 5).Put(1, 4);
    b.Put(0, 2);
    return End(b);
}

std::vector<uint8_t> PulseStartPastTheBands()
{
    BitWriter b = SingleChannel();
    IcsInfo(b, 0);
    // Pulse start band 50 lies past the 49 long bands of sampling index 4, which gives result 16.
    b.Put(1, 1).Put(0, 2).Put(50, 6).Put(0, 9);
    b.Put(0, 2);
    return End(b);
}

std::vector<uint8_t> LongLag()
{
    BitWriter b = SingleChannel();
    // A hand-written ics_info: max_sfb 0 with predictor_data_present set, which the
    // long-term-prediction config below reads as LTP data.
    b.Put(0, 1).Put(0, 2).Put(0, 1).Put(0, 6).Put(1, 1); // predictor data
    // A lag of 2000 is above 2 * 960 = 1920.
    b.Put(1, 1).Put(2000, 11);                           // ltp_data_present, lag
    return End(b);
}

std::vector<uint8_t> PceNotFirst()
{
    BitWriter b;
    Sce(b, 100);
    // Element id 5, a program config element, after a single channel gives result 31.
    b.Put(5, 3);
    return End(b);
}

std::vector<uint8_t> ReservedBit()
{
    BitWriter b;
    // The SCE's ics_info starts with its reserved bit set.
    b.Put(0, 3).Put(0, 4).Put(100, 8).Put(1, 1);
    return End(b);
}

std::vector<uint8_t> MaxSfbPastTheBands()
{
    BitWriter b = SingleChannel();
    // Sampling index 4 has 49 long bands, so a max_sfb of 50 is refused.
    IcsInfo(b, 50);
    return End(b);
}

std::vector<uint8_t> MsMask3()
{
    BitWriter b;
    // A pair with common_window set, so one ics_info serves both streams before ms_mask_present.
    b.Put(1, 3).Put(0, 4).Put(1, 1);
    IcsInfo(b, 0);
    b.Put(3, 2);
    return End(b);
}

std::vector<uint8_t> IntensityInSingle()
{
    BitWriter b = SingleChannel();
    IcsInfo(b, 1);
    // Book 15 is an intensity book, which a single channel element may not use.
    Section(b, 15, 1);
    b.Codeword(0, 60);
    b.Put(0, 3);
    return End(b);
}

std::vector<uint8_t> Book12()
{
    BitWriter b = SingleChannel();
    IcsInfo(b, 1);
    Section(b, 12, 1);
    return End(b);
}

std::vector<uint8_t> SectionsOvershootMaxSfb()
{
    BitWriter b = SingleChannel();
    IcsInfo(b, 3);
    // Sections covering 5 bands when max_sfb is 3.
    Section(b, 0, 5);
    return End(b);
}

std::vector<uint8_t> LdShortWindow()
{
    BitWriter b;
    // A low-delay single channel: no element id, a 4-bit tag, the gain, then ics_info with
    // window_sequence 2.
    b.Put(0, 4).Put(100, 8).Put(0, 1).Put(2, 2).Put(0, 1);
    return b.Align().Bytes();
}

AacStreamConfig Er(int type, int channels)
{
    AacStreamConfig c = Lc(4, channels);
    c.m_nObjectType = type;
    // Object type 23 uses 512-line frames.
    if (type == 23)
        c.m_nFrameLength = 512;
    return c;
}

// 11 bits of lag can exceed twice the frame only for 960-line frames.
AacStreamConfig Ltp()
{
    AacStreamConfig c = Lc(4, 1);
    c.m_nObjectType = 4;
    c.m_nFrameLength = 960;
    return c;
}

const ResultCase kResults[] = {
    {"gain control data", 1, Lc(), GainControl},
    {"pulse data in short windows", 2, Lc(), PulseInShortWindows},
    {"coupling channel element", 6, Lc(), Coupling},
    {"error resilient, channel configuration 0", 7, Er(17, 0), NoChannels},
    {"error resilient, channel configuration 8", 7, Er(17, 8), NoChannels},
    {"a pair with 64 channels before it", 12, Lc(), ThirtyThreePairs},
    {"a single channel with 64 before it", 12, Lc(), PairsThenSingle},
    {"no channel in the block", 12, Lc(), NoChannels},
    {"49 elements", 13, Lc(), FortyNineElements},
    {"empty unit", 14, Lc(), Empty},
    {"section past band 51", 15, Lc(), SectionPastBand51},
    {"pulse beyond the frame", 15, Lc(), PulseBeyondTheFrame},
    {"pulse start past the bands", 16, Lc(), PulseStartPastTheBands},
    {"LTP lag above twice the frame", 18, Ltp(), LongLag},
    {"program config element not first", 31, Lc(), PceNotFirst},
    {"ics_reserved_bit", 32, Lc(), ReservedBit},
    {"max_sfb past the bands", 32, Lc(), MaxSfbPastTheBands},
    {"ms_mask_present 3", 32, Lc(), MsMask3},
    {"intensity in a single channel element", 32, Lc(), IntensityInSingle},
    {"section codebook 12", 32, Lc(), Book12},
    {"section lengths past max_sfb", 32, Lc(), SectionsOvershootMaxSfb},
    {"low delay with short windows", 32, Er(23, 1), LdShortWindow},
};

TEST(AacLocator, EveryResultCode)
{
    for (const ResultCase& c : kResults) {
        SCOPED_TRACE(c.what);
        EXPECT_EQ(Walk(c.build(), c.config).m_nResult, c.result);
    }
}

// The first unit of a mono locator fixes one single channel, so a later unit with a pair gives 21.
// A stereo locator accepts a pair and then a single channel.
TEST(AacLocator, APairWhereASingleChannelWasIsRefused)
{
    AacLocator locator(Lc(4, 1));
    std::vector<GainNode> nodes;
    BitWriter first;
    Sce(first, 100);
    const std::vector<uint8_t> a = End(first);
    ASSERT_EQ(locator.WalkAccessUnit(a.data(), a.size(), 1, &nodes), 0);
    BitWriter second;
    Cpe(second, 100, 100);
    const std::vector<uint8_t> b = End(second);
    EXPECT_EQ(locator.WalkAccessUnit(b.data(), b.size(), 2, &nodes), 21);
    // The other way round is no fault.
    AacLocator other(Lc());
    nodes.clear();
    ASSERT_EQ(other.WalkAccessUnit(b.data(), b.size(), 1, &nodes), 0);
    EXPECT_EQ(other.WalkAccessUnit(a.data(), a.size(), 2, &nodes), 0);
}

TEST(AacLocator, ErrorResilientSingleChannelReadsNoFillAfterIt)
{
    // Object type 17, mono: one SCE with no element id; the bits after it
    // start with 110 but are no fill element.
    BitWriter b;
    b.Put(0, 4);
    EmptyStream(b, 90);
    // Bits starting with 110 that a non-error-resilient walk would read as a fill element.
    b.Put(6, 3).Put(15, 4).Put(0xFF, 8);
    const Walked w = Walk(b.Align().Bytes(), Er(17, 1));
    EXPECT_EQ(w.m_nResult, 0);
    ASSERT_EQ(w.m_Nodes.size(), 1u);
    // After the stream (4 + 8 + 11 + 3 bits), aligned.
    EXPECT_EQ(w.m_nEnd, 32u);
}

TEST(AacLocator, NegativeRvlcLengthFailsTheSample)
{
    AacStreamConfig c = Er(17, 1);
    c.m_bScaleFactorResilience = true;
    BitWriter b;
    b.Put(0, 4).Put(100, 8);
    IcsInfo(b, 1);
    Section(b, 13, 1);               // a noise band: the RVLC length loses 9 bits
    b.Put(0, 1).Put(0, 8).Put(5, 9); // concealment, rev_global_gain, length 5
    b.Put(0, 9);                     // dpcm_noise_nrg
    const Walked w = Walk(b.Align().Bytes(), c);
    EXPECT_NE(w.m_nResult, 0);
    // The failure must be other than the scale factor range result 4.
    EXPECT_NE(w.m_nResult, 4);
}

TEST(AacLocator, FillCountStopsAtZeroOrBelow)
{
    // A dynamic range payload reports 2 bytes in a fill element of count 1.
    BitWriter b;
    b.Put(6, 3).Put(1, 4);
    // Extension type 11 and its fields. The walk reads these fields and then finds the SCE right
    // after them; the negative remaining count only ends the payload loop.
    b.Put(11, 4).Put(1, 1).Put(0, 8).Put(0, 1).Put(0, 1).Put(0, 1).Put(0, 8);
    Sce(b, 55);
    const Walked w = Walk(End(b), Lc(4, 1));
    EXPECT_EQ(w.m_nResult, 0);
    ASSERT_EQ(w.m_Nodes.size(), 1u);
    EXPECT_EQ(w.m_Nodes[0].m_nValue, 55);
}

// The fields are read as object type, sampling index and channel configuration, then a
// frame-length flag that selects 960. In the SBR case the core's type 2 is reported with
// m_bSbrSignalled set.
TEST(AacStreamConfig, ReadsTheConfigurationBits)
{
    struct Case {
        std::vector<uint8_t> asc;
        int type, sf, channels, frame;
        bool sbr;
    };
    const Case cases[] = {
        {{0x12, 0x08}, 2, 4, 1, 1024, false}, {{0x12, 0x10}, 2, 4, 2, 1024, false},
        {{0x13, 0x88}, 2, 7, 1, 1024, false}, {{0x12, 0x0C}, 2, 4, 1, 960, false},
        {{0x0A, 0x10}, 1, 4, 2, 1024, false}, {{0x2B, 0x92, 0x08, 0x00}, 2, 7, 2, 1024, true},
    };
    for (const Case& c : cases) {
        AacStreamConfig config;
        ASSERT_TRUE(AacStreamConfig::Parse(c.asc, &config));
        EXPECT_EQ(config.m_nObjectType, c.type);
        EXPECT_EQ(config.m_nSfIndex, c.sf);
        EXPECT_EQ(config.m_nChannelConfig, c.channels);
        EXPECT_EQ(config.m_nFrameLength, c.frame);
        EXPECT_EQ(config.m_bSbrSignalled, c.sbr);
    }
    AacStreamConfig config;
    // One byte is too short for the fields above.
    EXPECT_FALSE(AacStreamConfig::Parse({0x12}, &config));
    EXPECT_FALSE(AacStreamConfig::Parse({0x17, 0x88}, &config)); // explicit frequency
}

} // namespace
