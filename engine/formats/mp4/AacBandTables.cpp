/*
 * Looks up AAC scale factor band offsets by sampling frequency index (0 to 11) and window kind.
 * Each index picks a shared offset table and, from a parallel count array, how many of that
 * table's leading values belong to the requested frame length. The public methods check the index,
 * copy that many values and then append the frame length as the closing bound, or an eighth of it
 * for short windows. This lets a 960-line frame reuse the 1024-line tables while ending at 960. An
 * index or frame length outside the tables gives 0 or an empty vector without reading any table.
 */
#include "engine/formats/mp4/AacBandTables.h"

#include "engine/formats/mp4/AacCodebookData.h"

#include <array>
#include <cstddef>

namespace {

// Long windows, 1024 lines; each table ends with the frame length.
constexpr uint16_t kLong96[] = {0,   4,   8,   12,  16,  20,  24,  28,  32,  36,  40,  44,  48,  52,
                                56,  64,  72,  80,  88,  96,  108, 120, 132, 144, 156, 172, 188, 212,
                                240, 276, 320, 384, 448, 512, 576, 640, 704, 768, 832, 896, 960, 1024};
// Neighbouring rates share these tables, and each holds one value more than the 1024 count for its
// indices; that last stored value is never copied, since the closing bound is appended separately.
constexpr uint16_t kLong64[] = {0,   4,   8,   12,  16,  20,  24,  28,  32,  36,  40,  44,  48,  52,  56,  64,
                                72,  80,  88,  100, 112, 124, 140, 156, 172, 192, 216, 240, 268, 304, 344, 384,
                                424, 464, 504, 544, 584, 624, 664, 704, 744, 784, 824, 864, 904, 944, 984, 1024};
constexpr uint16_t kLong48[] = {0,   4,   8,   12,  16,  20,  24,  28,  32,  36,  40,  48,  56,  64,  72,  80,  88,
                                96,  108, 120, 132, 144, 160, 176, 196, 216, 240, 264, 292, 320, 352, 384, 416, 448,
                                480, 512, 544, 576, 608, 640, 672, 704, 736, 768, 800, 832, 864, 896, 928, 1024};
constexpr uint16_t kLong32[] = {0,   4,   8,   12,  16,  20,  24,  28,  32,  36,  40,  48,  56,
                                64,  72,  80,  88,  96,  108, 120, 132, 144, 160, 176, 196, 216,
                                240, 264, 292, 320, 352, 384, 416, 448, 480, 512, 544, 576, 608,
                                640, 672, 704, 736, 768, 800, 832, 864, 896, 928, 960, 992, 1024};
constexpr uint16_t kLong24[] = {0,   4,   8,   12,  16,  20,  24,  28,  32,  36,  40,  44,  52,  60,  68,  76,
                                84,  92,  100, 108, 116, 124, 136, 148, 160, 172, 188, 204, 220, 240, 260, 284,
                                308, 336, 364, 396, 432, 468, 508, 552, 600, 652, 704, 768, 832, 896, 960, 1024};
constexpr uint16_t kLong16[] = {0,   8,   16,  24,  32,  40,  48,  56,  64,  72,  80,  88,  100, 112, 124,
                                136, 148, 160, 172, 184, 196, 212, 228, 244, 260, 280, 300, 320, 344, 368,
                                396, 424, 456, 492, 532, 572, 616, 664, 716, 772, 832, 896, 960, 1024};
constexpr uint16_t kLong8[] = {0,   12,  24,  36,  48,  60,  72,  84,  96,  108, 120, 132, 144, 156,
                               172, 188, 204, 220, 236, 252, 268, 288, 308, 328, 348, 372, 396, 420,
                               448, 476, 508, 544, 580, 620, 664, 712, 764, 820, 880, 944, 1024};

// Short windows, 128 lines.
constexpr uint16_t kShort96[] = {0, 4, 8, 12, 16, 20, 24, 32, 40, 48, 64, 92, 128};
constexpr uint16_t kShort48[] = {0, 4, 8, 12, 16, 20, 28, 36, 44, 56, 68, 80, 96, 112, 128};
constexpr uint16_t kShort24[] = {0, 4, 8, 12, 16, 20, 24, 28, 36, 44, 52, 64, 76, 92, 108, 128};
constexpr uint16_t kShort16[] = {0, 4, 8, 12, 16, 20, 24, 28, 32, 40, 48, 60, 72, 88, 108, 128};
constexpr uint16_t kShort8[] = {0, 4, 8, 12, 16, 20, 24, 28, 36, 44, 52, 60, 72, 88, 108, 128};

// Low delay, 512 and 480 lines.
constexpr uint16_t kLd512_48[] = {0,   4,   8,   12,  16,  20,  24,  28,  32,  36,  40,  44,  48,
                                  52,  56,  60,  68,  76,  84,  92,  100, 112, 124, 136, 148, 164,
                                  184, 208, 236, 268, 300, 332, 364, 396, 428, 460, 512};
constexpr uint16_t kLd512_32[] = {0,   4,   8,   12,  16,  20,  24,  28,  32,  36,  40,  44,  48,
                                  52,  56,  64,  72,  80,  88,  96,  108, 120, 132, 144, 160, 176,
                                  192, 212, 236, 260, 288, 320, 352, 384, 416, 448, 480, 512};
constexpr uint16_t kLd512_24[] = {0,  4,   8,   12,  16,  20,  24,  28,  32,  36,  40,  44,  52,  60,  68,  80,
                                  92, 104, 120, 140, 164, 192, 224, 256, 288, 320, 352, 384, 416, 448, 480, 512};
constexpr uint16_t kLd480_48[] = {0,   4,   8,   12,  16,  20,  24,  28,  32,  36,  40,  44,
                                  48,  52,  56,  64,  72,  80,  88,  96,  108, 120, 132, 144,
                                  156, 172, 188, 212, 240, 272, 304, 336, 368, 400, 432, 480};
constexpr uint16_t kLd480_32[] = {0,   4,   8,   12,  16,  20,  24,  28,  32,  36,  40,  44,  48,
                                  52,  56,  60,  64,  72,  80,  88,  96,  104, 112, 124, 136, 148,
                                  164, 180, 200, 224, 256, 288, 320, 352, 384, 416, 448, 480};
constexpr uint16_t kLd480_24[] = {0,  4,   8,   12,  16,  20,  24,  28,  32,  36,  40,  44,  52,  60,  68, 80,
                                  92, 104, 120, 140, 164, 192, 224, 256, 288, 320, 352, 384, 416, 448, 480};

// By sampling frequency index: 96, 88.2, 64, 48, 44.1, 32, 24, 22.05, 16, 12, 11.025, 8 kHz.
constexpr std::array<const uint16_t*, 12> kLong = {kLong96, kLong96, kLong64, kLong48, kLong48, kLong32,
                                                   kLong24, kLong24, kLong16, kLong16, kLong16, kLong8};
// Short windows use the 96 kHz table for 64 kHz too, and one table for 16 kHz down to 11.025 kHz;
// kCount128 matches these entry by entry.
constexpr std::array<const uint16_t*, 12> kShort = {kShort96, kShort96, kShort96, kShort48, kShort48, kShort48,
                                                    kShort24, kShort24, kShort16, kShort16, kShort16, kShort8};
// Null exactly where kCount512 and kCount480 hold 0; LongOffsets returns before indexing these
// arrays in that case, so no null table is read.
constexpr std::array<const uint16_t*, 12> kLd512 = {nullptr,   nullptr,   nullptr, kLd512_48, kLd512_48, kLd512_32,
                                                    kLd512_24, kLd512_24, nullptr, nullptr,   nullptr,   nullptr};
constexpr std::array<const uint16_t*, 12> kLd480 = {nullptr,   nullptr,   nullptr, kLd480_48, kLd480_48, kLd480_32,
                                                    kLd480_24, kLd480_24, nullptr, nullptr,   nullptr,   nullptr};

// Values taken from the kLong table for 1024 lines: for index 0 the first 41, 0 up to 960, after
// which LongOffsets appends 1024.
constexpr std::array<int, 12> kCount1024 = {41, 41, 47, 49, 49, 51, 47, 47, 43, 43, 43, 40};
// Usually one band fewer: index 0 takes 40 values, 0 up to 896, and 960 is appended. At 48 and
// 44.1 kHz the count stays 49, so the last band becomes 928 to 960.
constexpr std::array<int, 12> kCount960 = {40, 40, 45, 49, 49, 49, 46, 46, 42, 42, 42, 40};
// Zero outside indices 3 to 7: low delay has no tables there, so LongBandCount reports 0 and
// LongOffsets returns empty.
constexpr std::array<int, 12> kCount512 = {0, 0, 0, 36, 36, 37, 31, 31, 0, 0, 0, 0};
constexpr std::array<int, 12> kCount480 = {0, 0, 0, 35, 35, 37, 30, 30, 0, 0, 0, 0};
constexpr std::array<int, 12> kCount128 = {12, 12, 12, 14, 14, 14, 15, 15, 15, 15, 15, 15};

// Every lookup passes the index through this first, so a negative or too-large index gives 0 or an
// empty vector instead of reading past the 12 entries.
bool ValidIndex(int sfIndex)
{
    return sfIndex >= 0 && sfIndex < 12;
}

} // namespace

int AacBandTables::LongBandCount(int sfIndex, int frameLength)
{
    if (!ValidIndex(sfIndex))
        return 0;
    // Any other frame length, 2048 for example, gives 0 even for a valid index.
    switch (frameLength) {
    case 1024: return kCount1024[size_t(sfIndex)];
    case 960: return kCount960[size_t(sfIndex)];
    case 512: return kCount512[size_t(sfIndex)];
    case 480: return kCount480[size_t(sfIndex)];
    default: return 0;
    }
}

int AacBandTables::ShortBandCount(int sfIndex)
{
    return ValidIndex(sfIndex) ? kCount128[size_t(sfIndex)] : 0;
}

std::vector<uint16_t> AacBandTables::LongOffsets(int sfIndex, int frameLength)
{
    const int count = LongBandCount(sfIndex, frameLength);
    if (count == 0)
        return {};
    // Frame lengths 512 and 480 select the low-delay tables, while 1024 and 960 share kLong; count
    // is non-zero here, so the chosen pointer is not null.
    const uint16_t* table = frameLength == 512   ? kLd512[size_t(sfIndex)]
                            : frameLength == 480 ? kLd480[size_t(sfIndex)]
                                                 : kLong[size_t(sfIndex)];
    std::vector<uint16_t> offsets(table, table + count);
    // The closing bound is the frame length itself, not the table's stored last value, which is
    // how 960-line frames end at 960 rather than 1024.
    offsets.push_back(uint16_t(frameLength));
    return offsets;
}

std::vector<uint16_t> AacBandTables::ShortOffsets(int sfIndex, int frameLength)
{
    const int count = ShortBandCount(sfIndex);
    if (count == 0)
        return {};
    std::vector<uint16_t> offsets(kShort[size_t(sfIndex)], kShort[size_t(sfIndex)] + count);
    // Eight short windows split the frame, so the bound is frameLength / 8: 128 for 1024 lines,
    // 120 for 960. Only the index is checked.
    offsets.push_back(uint16_t(frameLength / 8));
    return offsets;
}

// Reads kAacMaxPredictionBand only for an index in 0 to 11, else gives 0.
int AacBandTables::MaxPredictionBand(int sfIndex)
{
    return ValidIndex(sfIndex) ? kAacMaxPredictionBand[size_t(sfIndex)] : 0;
}
