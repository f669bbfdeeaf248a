#include "engine/formats/mp3/SilentMp3Frame.h"

#include "engine/Bytes.h"
#include "engine/formats/mp3/MpegHeader.h"

#include <cstddef>

namespace {

// Layer III without a CRC at bitrate index 1 (the lowest: 32 kbit/s for
// MPEG-1, 8 kbit/s for MPEG-2 and 2.5), no padding, stereo, at the first
// version that has the rate; 0 when none has it.
uint32_t SilentHeader(int sampleRate)
{
    // Version bits of MPEG-1, MPEG-2 and MPEG-2.5.
    for (const uint32_t version : {3u, 2u, 0u})
        for (uint32_t index = 0; index < 3; ++index)
            if (MpegHeader::SampleRateHz(MpegHeader::kVersionIds[version], static_cast<int>(index)) == sampleRate)
                return 0xFFE00000u | version << 19 | 1u << 17 | 1u << 16 | 1u << 12 | index << 10;
    return 0;
}

} // namespace

std::vector<uint8_t> SilentMp3Frame::Make(int sampleRate, bool mono)
{
    uint32_t header = SilentHeader(sampleRate);
    if (header == 0) {
        header = SilentHeader(44100);
        mono = false;
    }
    if (mono)
        header |= 3u << 6;
    // Everything after the header is zero: main_data_begin 0, part2_3_length
    // 0 and global_gain 0, which the MP3 gain keeps at 0.
    std::vector<uint8_t> frame(static_cast<size_t>(MpegHeader::FrameLength(header)), 0);
    WriteBE32(frame.data(), header);
    return frame;
}
