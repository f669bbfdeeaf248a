#include "engine/formats/mp3/BucketMinMax.h"

#include <algorithm>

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
    uint8_t min = data[0];
    uint8_t max = data[0];
    int edge = 1;
    for (int j = 0; j < len; ++j) {
        const uint8_t v = data[j];
        if (j >= edge * width) {
            out->push_back(MakeSample(min, max));
            ++edge;
            min = v;
            max = v;
        }
        min = std::min(min, v);
        max = std::max(max, v);
    }
    if (static_cast<int>(out->size()) < points)
        out->push_back(MakeSample(min, max));
    return true;
}
