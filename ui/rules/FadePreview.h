#pragma once

#include "engine/SplitFragment.h"
#include "engine/gain/Multiplicator.h"

#include <vector>

// The fade choices and the ramps that preview them on the waveform: what
// Crop or Split will apply, drawn into the document's gain envelope.
namespace FadePreview {

// Fade lengths are chosen by item tag: 1110 none, 1111 to 1120 one to ten
// seconds.
constexpr int kNoFadeTag = 1110;
constexpr int kFirstFadeTag = 1111;
constexpr int kLastFadeTag = 1120;

// Length in ms for a pop-up item's tag; 0 for none or an unknown tag.
int LengthForTag(int tag);

// The selection: a fade in at its start and a fade out ending at its end,
// wherever it lies, as Crop applies both.
std::vector<GainFragment> SelectionRamps(double startMs, double lengthMs, int fadeInMs, int fadeOutMs);

// The parts of a Split: a fade in where a part starts after the file's
// start, drawn from one column (`zoomMs`) early, and a fade out where it
// ends before the file's end. Ramps longer than a part reach into its
// neighbours and add up there.
std::vector<GainFragment> PartRamps(const std::vector<SplitFragment>& parts, unsigned int durationMs, double zoomMs,
                                    int fadeInMs, int fadeOutMs);

// Replaces the envelope's segments by the ramps.
void Fill(Multiplicator* envelope, const std::vector<GainFragment>& ramps);

} // namespace FadePreview
