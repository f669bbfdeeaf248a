#pragma once

#include "engine/formats/mp4/AacStreamConfig.h"

#include <cstddef>
#include <cstdint>
#include <vector>

class AacBitReader;

// One non-zero global_gain of a channel stream. Kept small: an hour of
// stereo audio holds about 340 000 of them.
struct GainNode {
    uint32_t m_nSample = 0;     // 1-based sample (access unit) id
    uint32_t m_nByteOffset = 0; // byte of the sample holding the field's first bit
    uint8_t m_nBits = 0;        // bits of the field in that byte; 0: the field fills it
    uint8_t m_nValue = 0;       // 1 to 255
};

// Walks the AAC raw data block syntax of access units, field by field, to
// find every global_gain, decoding no audio. One object follows one track:
// it keeps the element kinds seen at each element position across units.
class AacLocator {
public:
    explicit AacLocator(const AacStreamConfig& config);

    // Walks one unit and appends a node for each non-zero global_gain that
    // lies wholly inside it. 0 on success; 4 when a scale factor left
    // 0..255; any other number names the fault that ended the walk (the
    // nodes found before it stay).
    int WalkAccessUnit(const uint8_t* data, size_t size, uint32_t sampleId, std::vector<GainNode>* nodes);

    // Where the last walk stopped, in bits from the unit's start: after a
    // whole walk, the byte boundary after its last element.
    uint64_t GetLastBitPosition() const { return m_nLastBit; }

    // Passes over a program config element (after its element id).
    static void SkipProgramConfig(AacBitReader* reader);

private:
    struct IcsInfo;
    struct Sections;
    struct Walk;

    int RawDataBlock(Walk& w);
    int RawDataBlockEr(Walk& w);
    int SingleChannel(Walk& w, bool lfe);
    int ChannelPair(Walk& w);
    int ChannelStream(Walk& w, IcsInfo& ics, bool commonWindow, bool* intensity);
    int ReadIcsInfo(Walk& w, IcsInfo& ics, bool commonWindow);
    int LtpData(Walk& w, const IcsInfo& ics);
    int SectionData(Walk& w, const IcsInfo& ics, Sections& sections);
    int ScaleFactorData(Walk& w, const IcsInfo& ics, const Sections& sections, int globalGain);
    int SpectralData(Walk& w, const IcsInfo& ics, const Sections& sections);
    void TnsData(Walk& w, const IcsInfo& ics);
    int FillElement(Walk& w, bool attached);
    int ExtensionPayload(Walk& w, int count);
    int DynamicRange(Walk& w);
    void DataStreamElement(Walk& w);

    AacStreamConfig m_Config;
    std::vector<uint16_t> m_LongOffsets;
    std::vector<uint16_t> m_ShortOffsets;
    // The kind (element id + 1; 0 none yet) seen at each element position.
    std::vector<uint8_t> m_Kinds;
    uint64_t m_nLastBit = 0;
};
