#pragma once

#include <cstdint>
#include <vector>

// The scale factor band offsets of ISO/IEC 14496-3 for one sampling
// frequency index and frame length.
class AacBandTables {
public:
    // Offsets of the long window's bands, then the frame length: band count
    // + 1 values. Frame lengths 1024 and 960 (the 1024 tables cut to the
    // shorter frame), and 512 and 480 for low delay. Empty when the index
    // has no such table (low delay above 48 kHz or below 22.05 kHz).
    static std::vector<uint16_t> LongOffsets(int sfIndex, int frameLength);
    // Offsets of one short window's bands, then frameLength / 8.
    static std::vector<uint16_t> ShortOffsets(int sfIndex, int frameLength);
    // Band counts: long windows of 1024, 960, 512 and 480 lines; short windows.
    static int LongBandCount(int sfIndex, int frameLength);
    static int ShortBandCount(int sfIndex);
    // The largest band with prediction data in AAC Main.
    static int MaxPredictionBand(int sfIndex);
};
