#pragma once

#include "engine/AudioFragment.h"
#include "engine/formats/FormatTable.h"

#include <map>
#include <vector>

// The MPEG-4 audio row of the format table.
FormatRow MakeMp4FormatRow();

// The stretches (start ms -> length ms) of a source of `duration` ms that
// none of the fragments covers: the head before the first start, and each
// gap from a fragment's end to the next start at or after it. Of two equal
// starts the first stays.
std::map<int, int> Mp4RangesToRemove(const std::vector<AudioFragment>& fragments, int duration);
