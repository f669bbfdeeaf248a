#include "tests/fuzz/FuzzTargets.h"

#include "engine/formats/mp4/AacLocator.h"
#include "engine/formats/mp4/AacStreamConfig.h"

#include <cstdlib>
#include <vector>

int FuzzAccessUnit(const uint8_t* data, size_t size)
{
    // The first byte gives the AudioSpecificConfig's length (0-7 bytes); the
    // rest is cut into units at the byte after it: one, then its halves.
    if (size < 1)
        return 0;
    const size_t ascSize = data[0] & 7;
    if (size < 1 + ascSize)
        return 0;
    AacStreamConfig config;
    if (!AacStreamConfig::Parse(std::vector<uint8_t>(data + 1, data + 1 + ascSize), &config))
        return 0;
    const uint8_t* units = data + 1 + ascSize;
    const size_t bytes = size - 1 - ascSize;
    AacLocator locator(config);
    std::vector<GainNode> nodes;
    auto walk = [&](const uint8_t* unit, size_t length, uint32_t id) {
        const size_t first = nodes.size();
        locator.WalkAccessUnit(unit, length, id, &nodes);
        // Every node lies wholly inside its unit.
        for (size_t i = first; i < nodes.size(); ++i) {
            const GainNode& node = nodes[i];
            const size_t width = node.m_nBits == 0 ? 1 : 2;
            if (node.m_nSample != id || node.m_nByteOffset + width > length || node.m_nBits > 7 || node.m_nValue == 0)
                std::abort();
        }
    };
    walk(units, bytes, 1);
    walk(units, bytes / 2, 2);
    walk(units + bytes / 2, bytes - bytes / 2, 3);
    return 0;
}
