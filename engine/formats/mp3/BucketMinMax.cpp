#include "engine/formats/mp3/BucketMinMax.h"

#include <algorithm>
#include <cmath>
#include <cstdint>

namespace {

GraphSample MakeSample(uint8_t min, uint8_t max)
{
    GraphSample s;
    s.m_nMin = min;
    s.m_nMax = max;
    return s;
}

} // namespace

bool BucketMinMax(const uint8_t* data, int len, std::vector<GraphSample>* out, int points)
{
    if (!data || !out || len <= 0 || points <= 0)
        return false;
    out->clear();
    out->reserve(std::min(len, points));
    const double width = static_cast<double>(len) / points;
    // Bucket e - 1 ends at the first sample j past the previous edge with
    // j >= e * width, so that a bucket never goes empty.
    uint8_t min = data[0];
    uint8_t max = data[0];
    int64_t begin = 0;
    for (int edge = 1;; ++edge) {
        const int64_t at = std::max<int64_t>(begin + 1, static_cast<int64_t>(std::ceil(edge * width)));
        const int64_t stop = std::min<int64_t>(at, len);
        for (int64_t j = begin; j < stop; ++j) {
            min = std::min(min, data[j]);
            max = std::max(max, data[j]);
        }
        if (at >= len)
            break;
        out->push_back(MakeSample(min, max));
        begin = at;
        min = data[at];
        max = data[at];
    }
    if (static_cast<int>(out->size()) < points)
        out->push_back(MakeSample(min, max));
    return true;
}
