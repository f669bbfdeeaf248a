#pragma once

#include <string>

class Mp4File;

// Rewrites an MPEG-4 file with its movie header first: ftyp, then moov with
// every track's chunk offsets moved to where the samples land, then every
// other top-level box in its order. The sample bytes and every box inside
// moov (items, chapters, edit lists) stay as they were.
class Mp4Optimizer {
public:
    // Writes the rewrite of `file` (opened from its path) to `target`, which
    // is created or emptied. A file whose moov already precedes every mdat
    // is copied byte for byte. False on any read or write error, or when a
    // moved chunk offset would no longer fit its 32-bit field; `target` may
    // then hold part of the output.
    // Linear in boxes plus chunks (a search among the sorted boxes a chunk).
    static bool RewriteMoovFirst(const Mp4File& file, const std::wstring& target);

private:
    static bool Rewrite(const Mp4File& file, const std::wstring& target);
};
