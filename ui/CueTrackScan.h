#pragma once

#include <string>
#include <string_view>

// Where a CUE sheet's tracks begin as the CUE parser reads them, worked out
// from the text alone. The parser's scanner takes TRACK wherever its rules
// reach the keyword: behind bytes it skips as bad characters, behind other
// words on the line; its grammar then opens a track only for a TRACK that
// starts a statement (a line's first token), and not straight behind a TRACK
// line that no statement followed. Both are followed here rule by rule.
namespace CueTrackScan {

// The tracks the parser opens in the text (the text ends at its first zero
// byte, as the parser's does).
int CountTracks(std::string_view text);

// The text with the parser's first `maxTracks` tracks and nothing of a later
// one: cut where the first TRACK keyword behind the last of them stands,
// wherever it stands on its line, and ended with a line feed so that what
// stands before it on that line is still read. The text unchanged when it
// has no more tracks than that.
std::string FirstTracks(std::string_view text, int maxTracks);

} // namespace CueTrackScan
