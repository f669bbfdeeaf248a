#pragma once

#include "engine/AudioFragment.h"

#include <cstdint>
#include <fstream>
#include <vector>

class Mp3Controller;
class Mp3OutputPlan;

// The Xing header frame that heads an MP3 part made of fragments of VBR
// sources: one frame as long as a template frame of the first source, with
// the template's 4 header bytes, "Xing" behind the side information, flags
// 7, the frame count, the byte count (this frame included) and a 100-entry
// seek table, numbers big-endian. The totals and positions are those of the
// audio as Mp3OutputPlan writes it: a fragment counts the frames of its
// copy reading (a fragment that reaches its source's end with its last
// whole frame, up to the end of its audio), and rebuilt first frames with
// their own lengths.

// Writes the frame for the fragment list at out's position. False when out
// is not open, the list is empty, any source is not an MP3 controller, a
// range or offset is unusable, or no template frame exists.
bool WriteXingHeader(std::fstream& out, const std::vector<AudioFragment>& fragments);
// The same for a plan already made.
bool WriteXingHeader(std::fstream& out, const Mp3OutputPlan& plan);

// Audio bytes and frames of all fragments together.
bool CountXingTotals(const std::vector<AudioFragment>& fragments, int* bytes, int* frames);

// Entry i: the position of the frame at i percent, times 256 over `bytes`,
// capped at 255; entry 0 is 0. With no bytes at all every entry is 0.
bool BuildXingToc(const std::vector<AudioFragment>& fragments, int bytes, int frames, uint8_t table[100]);

// Byte position of frame `frame` of the fragment list within its audio;
// the total byte count past the last frame, -1 on failure.
int GetXingPosition(const std::vector<AudioFragment>& fragments, int frame);

// Lays out and writes the frame. The template is the first frame of the
// first source from index 2 on (its last frame aside) that is long enough
// for the tag and whose length in the frame table is the length its own
// header gives. A first source without such a frame (one of a few frames)
// leaves the choice to the first of `sources`, in their order, that has a
// frame whole by its header at all, its first and last frames included.
bool WriteXingFrame(std::fstream& out, int bytes, int frames, const uint8_t table[100],
                    const std::vector<Mp3Controller*>& sources);
// The same with one source.
bool WriteXingFrame(std::fstream& out, int bytes, int frames, const uint8_t table[100], Mp3Controller* source);
