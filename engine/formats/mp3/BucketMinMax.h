#pragma once

#include "engine/GraphSample.h"

#include <cstdint>
#include <vector>

// Cuts `len` unsigned 8-bit samples into `points` buckets of len / points
// samples (fractional; the bucket edges fall on whole samples) and replaces
// `out` with one (minimum, maximum, 0, 0) record a bucket. With fewer samples
// than points each sample makes its own record. False, `out` untouched, when
// there is nothing to bucket.
bool BucketMinMax(const uint8_t* data, int len, std::vector<GraphSample>* out, int points);
