#pragma once

#include "engine/SplitFragment.h"
#include "ui/Split.h"
#include "ui/rules/SilenceIntervals.h"

#include <functional>
#include <vector>

// The parts a Split writes, in ascending time order, each beginning where
// the previous one ends.
namespace PartList {

// Parts between the cut lines, sorted stably by position. A line at or
// before the running start closes nothing and only hands its texts to the
// part that follows it; a line past the end still closes a part at its own
// position, and then no tail follows.
std::vector<SplitFragment> FromCutLines(const std::vector<Split>& lines, unsigned int durationMs);

// The stretches of sound between the silences (texts empty); the silences
// themselves are never part of a part.
std::vector<SplitFragment> FromSilences(const std::vector<SilenceInterval>& silences, unsigned int durationMs);

// The parts that `holdsAudio` says a save would write audio for (the
// engine's rule: a part holds the frames whose start lies in it). A part
// left out holds no frame's start, so with parts that tile the source every
// frame still lies in one part.
using HoldsAudio = std::function<bool(const SplitFragment& part)>;
std::vector<SplitFragment> HoldingAudio(const std::vector<SplitFragment>& parts, const HoldsAudio& holdsAudio);

// What a remove keeps of a document of `durationMs`: the stretches outside
// [start, start + length), or outside every silence, as parts without texts.
std::vector<SplitFragment> OutsideSelection(int start, int length, unsigned int durationMs);

// The silences ordered by start; of several with one start only the first
// in the given order is kept.
std::vector<SilenceInterval> OrderedSilences(const std::vector<SilenceInterval>& silences);

} // namespace PartList
