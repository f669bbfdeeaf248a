#include "engine/formats/mp3/SilentMp3Frame.h"

#include <array>
#include <cstddef>

namespace {

// One row per sample rate: the second header byte (sync, version, Layer
// III, no CRC), the third (bitrate index 1, the rate's index, no padding)
// and the frame length at that bitrate (32 kbit/s MPEG-1, 8 kbit/s else).
struct SilentRow {
    int rate;
    uint8_t versionByte;
    uint8_t rateByte;
    int length;
};
constexpr std::array<SilentRow, 9> kSilentRows{{
    {48000, 0xFB, 0x14, 96}, // MPEG-1: 144 * 32000 / rate
    {44100, 0xFB, 0x10, 104},
    {32000, 0xFB, 0x18, 144},
    {24000, 0xF3, 0x14, 24}, // MPEG-2: 72 * 8000 / rate
    {22050, 0xF3, 0x10, 26},
    {16000, 0xF3, 0x18, 36},
    {12000, 0xE3, 0x14, 48}, // MPEG-2.5: 72 * 8000 / rate
    {11025, 0xE3, 0x10, 52},
    {8000, 0xE3, 0x18, 72},
}};

} // namespace

std::vector<uint8_t> SilentMp3Frame::Make(int sampleRate, bool mono)
{
    const SilentRow* row = &kSilentRows[1];
    for (const SilentRow& r : kSilentRows)
        if (r.rate == sampleRate)
            row = &r;
    if (row == &kSilentRows[1])
        mono = row->rate == sampleRate && mono;
    // Everything after the header is zero: main_data_begin 0, part2_3_length
    // 0 and global_gain 0, which the MP3 gain keeps at 0.
    std::vector<uint8_t> frame(static_cast<size_t>(row->length), 0);
    frame[0] = 0xFF;
    frame[1] = row->versionByte;
    frame[2] = row->rateByte;
    frame[3] = mono ? 0xC0 : 0x00;
    return frame;
}
