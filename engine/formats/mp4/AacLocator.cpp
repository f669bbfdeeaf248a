/*
 * Walks one AAC access unit's syntax without decoding audio, to find where each channel stream's
 * global gain lies and to record it as a GainNode, checking the syntax on the way and returning a
 * nonzero code when it fails. WalkAccessUnit picks the element loop: RawDataBlock reads element
 * ids, RawDataBlockEr follows the fixed layout of the channel configuration. Both hand channel
 * elements to SingleChannel and ChannelPair, which call ChannelStream; that reads, in bitstream
 * order, ics_info, sections, scale factors or their resilient side data, pulse, TNS and spectral
 * data. A Walk carries one unit's reader and counts, while m_Kinds keeps each element position's
 * kind from one unit to the next.
 */
#include "engine/formats/mp4/AacLocator.h"

#include "engine/formats/mp4/AacBandTables.h"
#include "engine/formats/mp4/AacBitReader.h"
#include "engine/formats/mp4/AacHuffman.h"

#include <algorithm>
#include <cstring>

namespace {

// Element ids.
constexpr int kSce = 0;
constexpr int kCpe = 1;
constexpr int kCce = 2;
constexpr int kLfe = 3;
constexpr int kDse = 4;
constexpr int kPce = 5;
constexpr int kFil = 6;
constexpr int kEnd = 7;

// The window_sequence of eight short windows: it brings grouping, eight windows and the short band
// offsets.
constexpr int kEightShort = 2;
constexpr int kMaxChannels = 64;
constexpr int kMaxElements = 48;
constexpr int kMaxLongBands = 51;
// Bounds band counts and sections per group during section parsing and sizes the Sections arrays,
// so each value written there fits in a uint8_t.
constexpr int kMaxShortBands = 8 * 15;

// Codebooks with no spectral data.
constexpr int kZeroBook = 0;
constexpr int kNoiseBook = 13;
constexpr int kIntensityBook2 = 14;
constexpr int kIntensityBook = 15;

// Extension payload types of a fill element.
constexpr int kExtFillData = 1;
constexpr int kExtDataElement = 2;
constexpr int kExtDynamicRange = 11;
constexpr int kExtSbrData = 13;
constexpr int kExtSbrDataCrc = 14;

// The walk's own faults; the standard leaves their numbers free.
constexpr int kBadEscape = 10;
// Returned when the noise fields leave the RVLC length below zero.
constexpr int kNegativeRvlcLength = 41;

} // namespace

// One channel stream's window information.
struct AacLocator::IcsInfo {
    int m_nWindowSequence = 0;
    int m_nMaxSfb = 0;
    int m_nGrouping = 0;
    int m_nNumWindows = 1;
    int m_nNumGroups = 1;
    // One group of one window, which is the long-window case until ReadIcsInfo fills it in.
    int m_GroupLength[8] = {1};
    int m_nNumSwb = 0;
    const uint16_t* m_pSwbOffset = nullptr; // m_nNumSwb + 1 values
    bool m_bPredictorData = false;
};

// One channel stream's sections, per group. Only the first m_nSections[g]
// of a group are ever set or read, so nothing is cleared beforehand.
struct AacLocator::Sections {
    int m_nSections[8] = {};
    uint8_t m_Book[8][kMaxShortBands + 1];
    uint8_t m_Start[8][kMaxShortBands + 1];
    uint8_t m_End[8][kMaxShortBands + 1];
    // Set by any book 13 section; ChannelStream then reads the RVLC noise fields and
    // ScaleFactorData the first noise value.
    bool m_bNoise = false;
    bool m_bIntensity = false;
};

// The state of one unit's walk.
struct AacLocator::Walk {
    AacBitReader* m_pReader;
    // Stamped on every GainNode this walk adds.
    uint32_t m_nSample;
    std::vector<GainNode>* m_pNodes;
    int m_nChannels = 0;
    int m_nElements = 0;
};

AacLocator::AacLocator(const AacStreamConfig& config)
    : m_Config(config)
    , m_LongOffsets(AacBandTables::LongOffsets(config.m_nSfIndex, config.m_nFrameLength))
    , m_ShortOffsets(AacBandTables::ShortOffsets(config.m_nSfIndex, config.m_nFrameLength))
{
    // No bands: every max_sfb but 0 is refused, and the frame's end stays known.
    if (m_LongOffsets.empty())
        m_LongOffsets.push_back(uint16_t(config.m_nFrameLength));
    // The short end is one eighth of the frame, e.g. 128 for a frame of 1024.
    if (m_ShortOffsets.empty())
        m_ShortOffsets.push_back(uint16_t(config.m_nFrameLength / 8));
}

int AacLocator::WalkAccessUnit(const uint8_t* data, size_t size, uint32_t sampleId, std::vector<GainNode>* nodes)
{
    // Reset first, so an early return leaves 0.
    m_nLastBit = 0;
    if (size >= 128 && data && std::memcmp(data, "TAG", 3) == 0)
        return 0;
    // A null pointer counts as an empty unit, which puts the reader in error and returns 14.
    AacBitReader reader(data, data ? size : 0);
    if (reader.InError())
        return 14;
    Walk w{&reader, sampleId, nodes};
    // Object types below 17 carry element ids; types 17 and above are error resilient, with
    // elements fixed by the channel configuration.
    const int result = m_Config.m_nObjectType < 17 ? RawDataBlock(w) : RawDataBlockEr(w);
    m_nLastBit = reader.GetPosition();
    if (result != 0)
        return result;
    // A unit that held no channel element, e.g. only FIL and END, fails here with 12.
    if (w.m_nChannels == 0 || w.m_nChannels > kMaxChannels)
        return 12;
    return 0;
}

int AacLocator::RawDataBlock(Walk& w)
{
    AacBitReader& r = *w.m_pReader;
    bool first = true;
    for (;;) {
        const int id = int(r.Read(3));
        if (id == kEnd)
            break;
        int result = 0;
        switch (id) {
        case kSce:
        case kLfe: result = SingleChannel(w, id == kLfe); break;
        case kCpe: result = ChannelPair(w); break;
        // Coupling channel elements are refused and end the walk.
        case kCce: return 6;
        case kDse: DataStreamElement(w); break;
        case kPce:
            // A program config is accepted only as the unit's first element.
            if (!first)
                return 31;
            SkipProgramConfig(&r);
            break;
        case kFil: result = FillElement(w, false); break;
        }
        if (result != 0)
            return result;
        first = false;
    }
    // The block ends on a byte boundary, so m_nLastBit is a whole number of bytes.
    r.ByteAlign();
    return 0;
}

int AacLocator::RawDataBlockEr(Walk& w)
{
    // One letter per element in bitstream order: S a single channel, C a pair, L an LFE. Config 6,
    // "SCCL", gives 1 + 2 + 2 + 1 = 6 channels.
    static const char* const kLayouts[8] = {nullptr, "S", "C", "SC", "SCS", "SCC", "SCCL", "SCCCL"};
    const int config = m_Config.m_nChannelConfig;
    if (config < 1 || config > 7)
        return 7;
    for (const char* e = kLayouts[config]; *e; ++e) {
        const int result = *e == 'C' ? ChannelPair(w) : SingleChannel(w, *e == 'L');
        if (result != 0)
            return result;
    }
    w.m_pReader->ByteAlign();
    return 0;
}

int AacLocator::SingleChannel(Walk& w, bool lfe)
{
    // Both limits are checked before reading, so the counts never pass them.
    if (w.m_nChannels + 1 > kMaxChannels)
        return 12;
    if (w.m_nElements + 1 > kMaxElements)
        return 13;
    AacBitReader& r = *w.m_pReader;
    r.Skip(4); // element_instance_tag
    IcsInfo ics;
    bool intensity = false;
    int result = ChannelStream(w, ics, false, &intensity);
    if (result != 0)
        return result;
    // Intensity stereo needs a pair; in a single channel it is refused.
    if (intensity)
        return 32;
    // Error-resilient streams have no element ids: what follows is no FIL.
    if (m_Config.m_nObjectType < 17 && r.Peek(3) == uint32_t(kFil)) {
        r.Skip(3);
        result = FillElement(w, true);
        if (result != 0)
            return result;
    }
    const size_t position = size_t(w.m_nElements);
    // Kinds are stored plus one so 0 means unseen; the first unit to reach a position fixes its
    // kind.
    if (m_Kinds.size() <= position)
        m_Kinds.resize(position + 1, 0);
    if (m_Kinds[position] == 0)
        m_Kinds[position] = uint8_t((lfe ? kLfe : kSce) + 1);
    w.m_nChannels += 1;
    w.m_nElements += 1;
    return 0;
}

int AacLocator::ChannelPair(Walk& w)
{
    if (w.m_nChannels + 2 > kMaxChannels)
        return 12;
    if (w.m_nElements + 1 > kMaxElements)
        return 13;
    const size_t position = size_t(w.m_nElements);
    // A pair where an earlier unit put a single channel or LFE is refused with 21.
    if (position < m_Kinds.size() && (m_Kinds[position] == uint8_t(kSce + 1) || m_Kinds[position] == uint8_t(kLfe + 1)))
        return 21;
    AacBitReader& r = *w.m_pReader;
    r.Skip(4); // element_instance_tag
    const bool commonWindow = r.ReadBit();
    IcsInfo first;
    const bool er = m_Config.m_nObjectType >= 17;
    if (commonWindow) {
        int result = ReadIcsInfo(w, first, true);
        if (result != 0)
            return result;
        // Value 1 gives one mask bit per band per group, e.g. 3 groups with max_sfb 12 skip 36
        // bits; 2 gives none; 3 is refused.
        const int msMask = int(r.Read(2));
        if (msMask == 3)
            return 32;
        if (msMask == 1)
            r.Skip(uint64_t(first.m_nNumGroups) * uint64_t(first.m_nMaxSfb));
        // In error-resilient streams the first channel's LTP data follows the mask here and the
        // second's follows the first channel stream.
        if (er && first.m_bPredictorData && r.ReadBit()) {
            result = LtpData(w, first);
            if (result != 0)
                return result;
        }
    }
    // Copied after the shared ics_info is read, so with a common window both streams use it;
    // without one, each ChannelStream fills its own copy.
    IcsInfo second = first;
    bool intensity = false;
    int result = ChannelStream(w, first, commonWindow, &intensity);
    if (result != 0)
        return result;
    if (commonWindow && er && first.m_bPredictorData && r.ReadBit()) {
        result = LtpData(w, first);
        if (result != 0)
            return result;
    }
    result = ChannelStream(w, second, commonWindow, &intensity);
    if (result != 0)
        return result;
    if (m_Kinds.size() <= position)
        m_Kinds.resize(position + 1, 0);
    if (m_Kinds[position] == 0)
        m_Kinds[position] = uint8_t(kCpe + 1);
    w.m_nChannels += 2;
    w.m_nElements += 1;
    return 0;
}

int AacLocator::ChannelStream(Walk& w, IcsInfo& ics, bool commonWindow, bool* intensity)
{
    AacBitReader& r = *w.m_pReader;
    // The field's bit position, taken before reading. At bit 1234 the node gets byte 154 and 8 - 2
    // = 6, the field's bits in that byte; at bit 1232 it gets byte 154 and 0.
    const uint64_t at = r.GetPosition();
    const int globalGain = int(r.Read(8));
    // A field that runs past the end of the unit is no field to rewrite.
    if (globalGain != 0 && at + 8 <= r.GetSizeInBits())
        w.m_pNodes->push_back({w.m_nSample, uint32_t(at / 8), uint8_t(at % 8 ? 8 - at % 8 : 0), uint8_t(globalGain)});

    int result = 0;
    if (!commonWindow) {
        result = ReadIcsInfo(w, ics, false);
        if (result != 0)
            return result;
    }
    Sections sections;
    result = SectionData(w, ics, sections);
    if (result != 0)
        return result;
    if (sections.m_bIntensity)
        *intensity = true;

    int rvlcLength = 0;
    int rvlcEscapes = 0;
    if (m_Config.m_bScaleFactorResilience) {
        // RVLC side data; the codewords themselves follow later.
        r.Skip(1 + 8); // sf_concealment, rev_global_gain
        // The RVLC length is 11 bits for short windows and 9 otherwise; its bits are skipped only
        // after the pulse, TNS and HCR side data.
        rvlcLength = int(r.Read(ics.m_nWindowSequence == kEightShort ? 11 : 9));
        if (sections.m_bNoise) {
            r.Skip(9); // dpcm_noise_nrg
            rvlcLength -= 9;
            if (rvlcLength < 0)
                return kNegativeRvlcLength;
        }
        if (r.ReadBit())
            rvlcEscapes = int(r.Read(8));
        if (sections.m_bNoise)
            r.Skip(9); // dpcm_noise_last_position
    } else {
        // The scale factors start from the global gain.
        result = ScaleFactorData(w, ics, sections, globalGain);
        if (result != 0)
            return result;
    }

    const bool pulse = r.ReadBit();
    int pulseStart = 0;
    int pulseCount = 0;
    int pulseOffsets[4] = {};
    if (pulse) {
        // One to four pulses; the start band may not exceed the band count, and their positions
        // are checked only after the spectral data.
        pulseCount = int(r.Read(2)) + 1;
        pulseStart = int(r.Read(6));
        if (pulseStart > ics.m_nNumSwb)
            return 16;
        for (int i = 0; i < pulseCount; ++i) {
            pulseOffsets[i] = int(r.Read(5));
            r.Skip(4); // pulse_amp
        }
    }
    const bool tns = r.ReadBit();
    // Error-resilient streams carry TNS after the RVLC bits instead.
    if (tns && m_Config.m_nObjectType < 17)
        TnsData(w, ics);
    if (r.ReadBit())
        return 1; // gain control data
    int hcrLength = 0;
    if (m_Config.m_bSpectralResilience) {
        hcrLength = int(r.Read(14));
        // An oversized HCR length is capped, not refused.
        const int limit = m_Config.m_nChannelConfig == 2 ? 6144 : 12288;
        if (hcrLength > limit)
            hcrLength = limit;
        r.Skip(6); // length_of_longest_codeword
    }
    if (m_Config.m_bScaleFactorResilience)
        r.Skip(uint64_t(rvlcLength) + uint64_t(rvlcEscapes));
    if (tns && m_Config.m_nObjectType >= 17)
        TnsData(w, ics);
    if (m_Config.m_bSpectralResilience)
        r.Skip(uint64_t(hcrLength));
    else {
        result = SpectralData(w, ics, sections);
        if (result != 0)
            return result;
    }
    if (pulse) {
        if (ics.m_nWindowSequence == kEightShort)
            return 2;
        // Offsets add up from the start band, e.g. start 100 with offsets 3, 31, 0 gives 103, 134,
        // 134, all below a frame of 1024.
        int k = ics.m_pSwbOffset[pulseStart];
        for (int i = 0; i < pulseCount; ++i) {
            k += pulseOffsets[i];
            if (k >= m_Config.m_nFrameLength)
                return 15;
        }
    }
    return 0;
}

int AacLocator::ReadIcsInfo(Walk& w, IcsInfo& ics, bool commonWindow)
{
    AacBitReader& r = *w.m_pReader;
    // A set reserved bit is refused.
    if (r.ReadBit())
        return 32; // ics_reserved_bit
    ics.m_nWindowSequence = int(r.Read(2));
    r.Skip(1); // window_shape
    const bool shortWindows = ics.m_nWindowSequence == kEightShort;
    // Object type 23 allows only window sequence 0 and always reads 6 bits of max_sfb.
    if (m_Config.m_nObjectType == 23) {
        if (ics.m_nWindowSequence != 0)
            return 32;
        ics.m_nMaxSfb = int(r.Read(6));
    } else if (shortWindows) {
        ics.m_nMaxSfb = int(r.Read(4));
        ics.m_nGrouping = int(r.Read(7));
    } else {
        ics.m_nMaxSfb = int(r.Read(6));
    }

    if (shortWindows) {
        ics.m_nNumWindows = 8;
        ics.m_nNumGroups = 1;
        ics.m_GroupLength[0] = 1;
        // Grouping bits go from the most significant: a 1 adds the window to the current group, a
        // 0 starts one. 1011011 gives groups of 2, 3 and 3.
        for (int i = 0; i < 7; ++i) {
            if (ics.m_nGrouping & (1 << (6 - i)))
                ++ics.m_GroupLength[ics.m_nNumGroups - 1];
            else
                ics.m_GroupLength[ics.m_nNumGroups++] = 1;
        }
        ics.m_nNumSwb = int(m_ShortOffsets.size()) - 1;
        ics.m_pSwbOffset = m_ShortOffsets.data();
    } else {
        ics.m_nNumWindows = 1;
        ics.m_nNumGroups = 1;
        ics.m_GroupLength[0] = 1;
        ics.m_nNumSwb = int(m_LongOffsets.size()) - 1;
        ics.m_pSwbOffset = m_LongOffsets.data();
    }
    // With the one-value offset table the constructor builds when there are no bands, the band
    // count is 0 and only max_sfb 0 passes.
    if (ics.m_nMaxSfb > ics.m_nNumSwb)
        return 32;

    ics.m_bPredictorData = false;
    if (!shortWindows) {
        ics.m_bPredictorData = r.ReadBit();
        if (ics.m_bPredictorData) {
            const int type = m_Config.m_nObjectType;
            // Main prediction: an optional 5-bit reset group, then one flag per band up to the
            // smaller of max_sfb and the rate's prediction limit.
            if (type == 1) {
                if (r.ReadBit())
                    r.Skip(5); // predictor_reset_group_number
                const int limit = std::min(ics.m_nMaxSfb, AacBandTables::MaxPredictionBand(m_Config.m_nSfIndex));
                r.Skip(uint64_t(limit));
            } else if (type < 17) {
                if (r.ReadBit()) {
                    const int result = LtpData(w, ics);
                    if (result != 0)
                        return result;
                }
                // Below type 17 the second channel's LTP data sits in the shared ics_info;
                // error-resilient pairs read it in ChannelPair.
                if (commonWindow && r.ReadBit()) {
                    const int result = LtpData(w, ics);
                    if (result != 0)
                        return result;
                }
            } else if (!commonWindow && r.ReadBit()) {
                const int result = LtpData(w, ics);
                if (result != 0)
                    return result;
            }
        }
    }
    return 0;
}

int AacLocator::LtpData(Walk& w, const IcsInfo& ics)
{
    AacBitReader& r = *w.m_pReader;
    int lag = 0;
    if (m_Config.m_nObjectType == 23) {
        if (r.ReadBit())
            lag = int(r.Read(10));
    } else {
        lag = int(r.Read(11));
    }
    // A lag above twice the frame length is refused, e.g. above 960 for a frame of 480.
    if (lag > 2 * m_Config.m_nFrameLength)
        return 18;
    r.Skip(3); // ltp_coef
    if (ics.m_nWindowSequence == kEightShort) {
        // Per window a used flag, then a flag that adds a 4-bit lag.
        for (int win = 0; win < ics.m_nNumWindows; ++win)
            if (r.ReadBit() && r.ReadBit())
                r.Skip(4); // ltp_short_lag
    } else {
        // One flag per band, at most 40.
        r.Skip(uint64_t(std::min(ics.m_nMaxSfb, 40)));
    }
    return 0;
}

int AacLocator::SectionData(Walk& w, const IcsInfo& ics, Sections& sections)
{
    AacBitReader& r = *w.m_pReader;
    const bool shortWindows = ics.m_nWindowSequence == kEightShort;
    const int lengthBits = shortWindows ? 3 : 5;
    const int escape = (1 << lengthBits) - 1;
    const int bookBits = m_Config.m_bSectionResilience ? 5 : 4;
    const int limit = shortWindows ? kMaxShortBands : kMaxLongBands;
    for (int g = 0; g < ics.m_nNumGroups; ++g) {
        int k = 0;
        int i = 0;
        while (k < ics.m_nMaxSfb) {
            if (r.InError())
                return 14;
            // sect_cb and, most often, the whole length in one read.
            const uint32_t field = r.Peek(bookBits + lengthBits);
            const int book = int(field >> lengthBits);
            r.Skip(uint64_t(bookBits));
            if (book == 12)
                return 32;
            if (book == kNoiseBook)
                sections.m_bNoise = true;
            if (book == kIntensityBook || book == kIntensityBook2)
                sections.m_bIntensity = true;
            // Summed as int and checked against the band limit before use.
            int length = 0;
            // In section-resilient streams books 11 and 16 to 31 take one band each and have no
            // length field.
            if (m_Config.m_bSectionResilience && (book == 11 || (book >= 16 && book <= 31))) {
                length = 1;
            } else {
                int increment = int(field) & escape;
                r.Skip(uint64_t(lengthBits));
                // Each escape adds its value and reads another field: long lengths 31 then 5 give
                // 36. The limit stops endless escapes, and the check below turns the overshoot
                // into 15.
                while (increment == escape && k + length <= limit) {
                    length += increment;
                    increment = int(r.Read(lengthBits));
                }
                length += increment;
            }
            // i is bounded too, since zero-length sections add no bands.
            if (k + length > limit || i >= limit)
                return 15;
            if (k + length > ics.m_nMaxSfb)
                return 32;
            sections.m_Book[g][i] = uint8_t(book);
            sections.m_Start[g][i] = uint8_t(k);
            sections.m_End[g][i] = uint8_t(k + length);
            k += length;
            ++i;
        }
        sections.m_nSections[g] = i;
        if (k != ics.m_nMaxSfb)
            return 32;
    }
    return 0;
}

int AacLocator::ScaleFactorData(Walk& w, const IcsInfo& ics, const Sections& sections, int globalGain)
{
    // The groups' sections cover their bands in order, and bands of book 0
    // read nothing: the codewords of the bands with other books between two
    // noise or intensity sections follow one another, one run.
    AacBitReader& r = *w.m_pReader;
    int scaleFactor = globalGain;
    bool firstNoise = true;
    int pending = 0;
    for (int g = 0; g < ics.m_nNumGroups; ++g)
        for (int i = 0; i < sections.m_nSections[g]; ++i) {
            const int book = sections.m_Book[g][i];
            // Band counts from the sections, which SectionData kept within max_sfb.
            int bands = sections.m_End[g][i] - sections.m_Start[g][i];
            if (book == kZeroBook || bands == 0)
                continue;
            if (book != kIntensityBook && book != kIntensityBook2 && book != kNoiseBook) {
                pending += bands;
                continue;
            }
            // Each run is checked to stay within 0 to 255; sections of book 1 over 3 bands, book
            // 15 over 2 and book 2 over 4 give a run of 3, 2 skipped, then a final run of 4.
            if (!AacHuffman::ScaleFactorRun(pending, &scaleFactor, &r))
                return 4;
            pending = 0;
            if (book == kNoiseBook && firstNoise) {
                firstNoise = false;
                // The first noise band holds a 9-bit value instead of a codeword.
                r.Skip(9);
                --bands;
            }
            // Intensity and noise values are passed over without a range check.
            AacHuffman::SkipScaleFactors(bands, &r);
        }
    return AacHuffman::ScaleFactorRun(pending, &scaleFactor, &r) ? 0 : 4;
}

int AacLocator::SpectralData(Walk& w, const IcsInfo& ics, const Sections& sections)
{
    AacBitReader& r = *w.m_pReader;
    for (int g = 0; g < ics.m_nNumGroups; ++g)
        for (int i = 0; i < sections.m_nSections[g]; ++i) {
            const int book = sections.m_Book[g][i];
            if (book == kZeroBook || book == kNoiseBook || book == kIntensityBook || book == kIntensityBook2)
                continue;
            // Lines are the bands' span times the windows in the group; offsets 8 to 20 in a group
            // of 3 give 36 lines, so 9 codewords of book 3 or 18 of book 7.
            const int lines = (ics.m_pSwbOffset[sections.m_End[g][i]] - ics.m_pSwbOffset[sections.m_Start[g][i]])
                              * ics.m_GroupLength[g];
            // Virtual codebooks 16-31 code as book 11.
            const int coded = book > 11 ? 11 : book;
            const int perWord = coded < 5 ? 4 : 2;
            if (!AacHuffman::SkipSpectralRun(coded, (lines + perWord - 1) / perWord, &r))
                return kBadEscape;
        }
    return 0;
}

void AacLocator::TnsData(Walk& w, const IcsInfo& ics)
{
    AacBitReader& r = *w.m_pReader;
    const bool shortWindows = ics.m_nWindowSequence == kEightShort;
    // Long windows take 2-bit filter counts, 6-bit lengths and 5-bit orders; short ones 1, 4 and 3
    // bits.
    const int filterBits = shortWindows ? 1 : 2;
    const int lengthBits = shortWindows ? 4 : 6;
    const int orderBits = shortWindows ? 3 : 5;
    for (int win = 0; win < ics.m_nNumWindows; ++win) {
        const int filters = int(r.Read(filterBits));
        int coefRes = 0;
        if (filters != 0)
            coefRes = int(r.Read(1));
        for (int f = 0; f < filters; ++f) {
            r.Skip(uint64_t(lengthBits));
            const int order = int(r.Read(orderBits));
            if (order != 0) {
                r.Skip(1); // direction
                const int compress = int(r.Read(1));
                // Each coefficient takes 3 + coef_res - compress bits, e.g. order 8 with coef_res
                // 1 and no compress skips 32.
                r.Skip(uint64_t(order) * uint64_t(3 + coefRes - compress));
            }
        }
    }
}

int AacLocator::FillElement(Walk& w, bool attached)
{
    AacBitReader& r = *w.m_pReader;
    int count = int(r.Read(4));
    // An escaped count adds 8 more bits less one, at most 15 + 255 - 1 = 269 bytes.
    if (count == 15)
        count += int(r.Read(8)) - 1;
    if (count == 0)
        return 0;
    // Only peeked: a non-SBR payload reads its own type in ExtensionPayload.
    const int type = int(r.Peek(4));
    if (type == kExtSbrData || type == kExtSbrDataCrc) {
        // SBR data is accepted only right after a single channel, as attached.
        if (!attached)
            return 24;
        r.Skip(uint64_t(count) * 8);
        return 0;
    }
    // Signed: a payload may report more bytes than were left.
    while (count > 0)
        count -= ExtensionPayload(w, count);
    return 0;
}

// Skips one payload and returns the bytes it took, counting the byte that holds the type.
int AacLocator::ExtensionPayload(Walk& w, int count)
{
    AacBitReader& r = *w.m_pReader;
    const int type = int(r.Read(4));
    switch (type) {
    case kExtDynamicRange: return DynamicRange(w);
    // The 4 bits after the type plus count - 1 bytes make up the whole count.
    case kExtFillData: r.Skip(4 + uint64_t(count - 1) * 8); return count;
    case kExtDataElement: {
        const int version = int(r.Read(4));
        if (version == 0) {
            // Ancillary data: its length in parts of up to 255 bytes.
            int length = 0;
            int parts = 0;
            int part = 0;
            do {
                part = int(r.Read(8));
                length += part;
                ++parts;
            } while (part == 255);
            r.Skip(uint64_t(length) * 8);
            // The type and version byte, one byte per length part, then the data: parts 255 and 10
            // return 265 + 2 + 1 = 268.
            return length + parts + 1;
        }
        r.Skip(uint64_t(count - 1) * 8);
        return count;
    }
    default: r.Skip(4 + uint64_t(count - 1) * 8); return count;
    }
}

// Skips dynamic range data and counts it in bytes, starting at 1 for the byte that holds the type.
int AacLocator::DynamicRange(Walk& w)
{
    AacBitReader& r = *w.m_pReader;
    int n = 1;
    int bands = 1;
    if (r.ReadBit()) { // pce_tag_present
        r.Skip(8);
        ++n;
    }
    if (r.ReadBit()) { // excluded_chns_present
        r.Skip(7);
        ++n;
        while (r.ReadBit()) { // additional_excluded_chns
            r.Skip(7);
            ++n;
        }
    }
    if (r.ReadBit()) { // drc_bands_present
        bands += int(r.Read(4));
        r.Skip(4);
        ++n;
        // Band tops here, gains below: with 3 bands and no other flags the count is 1 + 1 + 3 + 3
        // = 8.
        r.Skip(uint64_t(bands) * 8);
        n += bands;
    }
    if (r.ReadBit()) { // prog_ref_level_present
        r.Skip(8);
        ++n;
    }
    r.Skip(uint64_t(bands) * 8);
    n += bands;
    return n;
}

void AacLocator::DataStreamElement(Walk& w)
{
    AacBitReader& r = *w.m_pReader;
    r.Skip(4); // element_instance_tag
    const bool align = r.ReadBit();
    int count = int(r.Read(8));
    // A count of 255 adds another 8 bits, so at most 510 bytes.
    if (count == 255)
        count += int(r.Read(8));
    // The boundary is counted from the unit's first byte, not the element's.
    if (align)
        r.ByteAlign();
    r.Skip(uint64_t(count) * 8);
}

void AacLocator::SkipProgramConfig(AacBitReader* reader)
{
    AacBitReader& r = *reader;
    r.Skip(4 + 2 + 4); // element_instance_tag, object_type, sampling_frequency_index
    const int front = int(r.Read(4));
    const int side = int(r.Read(4));
    const int back = int(r.Read(4));
    const int lfe = int(r.Read(2));
    const int assoc = int(r.Read(3));
    const int cc = int(r.Read(4));
    if (r.ReadBit())
        r.Skip(4); // mono_mixdown_element_number
    if (r.ReadBit())
        r.Skip(4); // stereo_mixdown_element_number
    if (r.ReadBit())
        r.Skip(3); // matrix_mixdown_idx, pseudo_surround_enable
    // Front, side and back elements take 5 bits each, LFE and associated data 4, coupling channels
    // 5; the comment bytes follow after byte alignment.
    r.Skip(uint64_t(front + side + back) * 5);
    r.Skip(uint64_t(lfe + assoc) * 4);
    r.Skip(uint64_t(cc) * 5);
    r.ByteAlign();
    r.Skip(uint64_t(r.Read(8)) * 8); // comment_field_bytes
}
