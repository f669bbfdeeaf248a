#!/usr/bin/env bash
# Writes the hand-made inputs of tests/fuzz/regressions/ (they are
# committed). Inputs that a fuzz run finds are added as it wrote them.
set -euo pipefail
cd "$(dirname "$0")"
fixtures=../fixtures
out=regressions
mkdir -p "$out/open" "$out/id3" "$out/cue" "$out/gain"

# The first three frames of a tagless CBR fixture (417 bytes each).
audio() { head -c 1251 "$fixtures/cbr-128-stereo-notag.mp3"; }
# An ID3v2.3 tag with a 6-byte extended header and a title flagged
# compressed: id3lib 3.8.3 crashed on it in its zlib reader.
extended() { printf '\x49\x44\x33\x03\x00\x40\x00\x00\x00\x15\x00\x00\x00\x06\x00\x00\x00\x00\x00\x00\x54\x49\x54\x32\x00\x00\x00\x01\x00\x80\x78'; }
# A tag header that declares 256 MiB in a 10-byte file.
claim() { printf '\x49\x44\x33\x03\x00\x00\x7f\x7f\x7f\x7f'; }
zeros() { head -c 16 /dev/zero; }

{ extended; audio; } > "$out/open/extended-header-compressed-frame.mp3"
{ zeros; extended; audio; } > "$out/open/zero-bytes-before-compressed-frame.mp3"
{ claim; } > "$out/open/declared-size-past-the-file.mp3"
extended > "$out/id3/extended-header-compressed-frame.id3"
{ zeros; extended; } > "$out/id3/zero-bytes-before-compressed-frame.id3"
{ printf 'ID3\x03\x00\x00\x00\x00\x00\x00'; extended; } > "$out/id3/compressed-frame-in-second-tag.id3"
claim > "$out/id3/declared-size-past-the-file.id3"
{ extended; audio; } > "$out/gain/extended-header-compressed-frame.mp3"
printf 'FILE "a.mp3" MP3\nTRACK 01 AUDIO\nINDEX 01 00:00:00\nTRACK 02 AUDIO\nINDEX 01 01:02:30\n' \
  > "$out/cue/two-tracks.cue"
# libcue rejects it (and leaks what it had parsed).
printf 'FILE "a.mp3" MP3\nTRACK 01 AUDIO\nINDEX\n' > "$out/cue/rejected.cue"
