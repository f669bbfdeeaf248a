/*
 * Converts a sample by keeping its high-order bytes: the source's top n bytes, where n is the
 * smaller width, go to the top of the target, and the target's lower bytes are zeroed.
 */
#include "engine/PcmSample.h"

#include "engine/Bytes.h"

#include <algorithm>
#include <bit>
#include <cmath>
#include <cstring>

bool ConvertPcmSample(const uint8_t* source, int sourceWidth, bool sourceFloat, uint8_t* target, int targetWidth)
{
    if (sourceWidth < 1 || sourceWidth > 4 || targetWidth < 1 || targetWidth > 4)
        return false;
    uint8_t floatBytes[4];
    if (sourceFloat) {
        if (sourceWidth != 4)
            return false;
        // Limited in double: +1.0 would not fit, NaN has no integer.
        double v = static_cast<double>(std::bit_cast<float>(ReadLE32(source))) * 2147483648.0;
        v = std::isnan(v) ? 0.0 : std::clamp(v, -2147483648.0, 2147483647.0);
        WriteLE32(floatBytes, static_cast<uint32_t>(static_cast<int32_t>(v)));
        source = floatBytes;
    }
    const int n = std::min(sourceWidth, targetWidth);
    std::memset(target, 0, static_cast<size_t>(targetWidth));
    // From 24-bit to 16-bit, source bytes 1 and 2 become target bytes 0 and 1; from 16-bit to
    // 24-bit, target byte 0 stays zero.
    std::memcpy(target + targetWidth - n, source + sourceWidth - n, static_cast<size_t>(n));
    if ((sourceWidth == 1) != (targetWidth == 1))
        target[targetWidth - 1] ^= 0x80;
    return true;
}
