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

# The new parsers' targets: hostile headers and tables, kept small (a few
# KB each); the tests of tests/engine build the same layouts at full size
# as sparse files.
mkdir -p "$out/wav" "$out/mp4" "$out/aacgain" "$out/accessunit" "$out/clipboard"
byte() { printf "\\x$(printf %02x $(( $1 & 255 )))"; }
le16() { byte $1; byte $(( $1 >> 8 )); }
le32() { le16 $(( $1 & 65535 )); le16 $(( ($1 >> 16) & 65535 )); }
be16() { byte $(( $1 >> 8 )); byte $1; }
be32() { be16 $(( ($1 >> 16) & 65535 )); be16 $(( $1 & 65535 )); }
# A box around the payload read from standard input; a full box adds
# version and flags.
box() { local tmp; tmp=$(mktemp); cat > "$tmp"; be32 $(( $(stat -c %s "$tmp") + 8 )); printf %s "$1"; cat "$tmp"; rm -f "$tmp"; }
full() { { printf '\0\0\0\0'; cat; } | box "$1"; }

# RIFF/WAVE with a 16-byte fmt chunk: tag, channels, rate, byte rate, block
# align, bits; the chunks after it come from standard input.
wav() {
  local tmp; tmp=$(mktemp); cat > "$tmp"
  printf RIFF; le32 $(( $(stat -c %s "$tmp") + 28 )); printf 'WAVEfmt '; le32 16
  le16 $1; le16 $2; le32 $3; le32 $4; le16 $5; le16 $6; cat "$tmp"; rm -f "$tmp"
}
data() { printf data; le32 $1; head -c $1 /dev/zero | tr '\0' '\200'; }
# 16 KiB of zeros and no data chunk: zero-size chunks all the way.
head -c 16384 /dev/zero | wav 1 1 8000 8000 1 8 > "$out/wav/zeros-without-data.wav"
# 2000 empty junk chunks before the data.
{ for _ in $(seq 2000); do printf 'junk\0\0\0\0'; done; data 100; } | wav 1 1 8000 8000 1 8 \
  > "$out/wav/empty-chunks-before-data.wav"
# Formats past what real files use: they open nowhere, however short.
data 200 | wav 1 1 2000000000 2000000000 1 8 > "$out/wav/rate-2000000000.wav"
data 200 | wav 1 65535 8000 524280000 65535 8 > "$out/wav/channels-65535.wav"
data 32 | wav 1 1 8000 64000 8 64 > "$out/wav/pcm64-shorter-than-10ms.wav"
data 40 | wav 1 1 8000 40000 5 40 > "$out/wav/pcm40-by-byte-rate.wav"
data 400 | wav 3 2 8000 64000 8 32 > "$out/wav/float32-stereo.wav"
# The clipboard target's input: two bytes of the first source's length, then
# both sources: one second of 8 kHz 8-bit with each hostile header.
plain=$(mktemp); data 8000 | wav 1 1 8000 8000 1 8 > "$plain"
for hostile in rate-2000000000 channels-65535 pcm64-shorter-than-10ms; do
  { be16 $(stat -c %s "$plain"); cat "$plain" "$out/wav/$hostile.wav"; } > "$out/clipboard/plain-and-$hostile"
done
{ be16 $(stat -c %s "$plain"); cat "$plain" "$out/wav/float32-stereo.wav"; } > "$out/clipboard/plain-and-float32-stereo"
{ be16 1251; audio; audio; } > "$out/clipboard/two-mp3-sources"
rm -f "$plain"

# An AAC LC mono 44.1 kHz track whose stsz gives every one of $2 samples $1
# bytes, $3 to a chunk ($2 a multiple of $3), over an mdat of zeros; $4 empty free boxes lie
# between mdat and moov.
mp4() {
  local size=$1 samples=$2 per=$3 frees=$4 chunks c
  chunks=$(( (samples + per - 1) / per ))
  { printf 'M4A '; be32 0; printf 'M4A isom'; } | box ftyp
  be32 $(( size * samples + 8 )); printf mdat; head -c $(( size * samples )) /dev/zero
  for _ in $(seq "$frees"); do printf '\0\0\0\010free'; done
  {
    head -c 96 /dev/zero | full mvhd
    {
      { be32 0; be32 0; be32 1; head -c 72 /dev/zero; } | full tkhd
      {
        { be32 0; be32 0; be32 44100; be32 0; be32 0; } | full mdhd
        { be32 0; printf soun; head -c 13 /dev/zero; } | full hdlr
        {
          be32 0 | full smhd
          {
            {
              be32 1
              { head -c 6 /dev/zero; be16 1; head -c 8 /dev/zero; be16 2; be16 16; be32 0; be32 $(( 44100 << 16 ))
                { printf '\x03\x16\x00\x01\x00\x04\x11\x40\x15'; head -c 11 /dev/zero; printf '\x05\x02\x12\x08'; } |
                  full esds; } | box mp4a
            } | full stsd
            { be32 1; be32 "$samples"; be32 1024; } | full stts
            { be32 1; be32 1; be32 "$per"; be32 1; } | full stsc
            { be32 "$size"; be32 "$samples"; } | full stsz
            { be32 "$chunks"; for c in $(seq 0 $(( chunks - 1 ))); do be32 $(( 32 + c * per * size )); done; } | full stco
          } | box stbl
        } | box minf
      } | box mdia
    } | box trak
  } | box moov
}
# 4096 one-byte samples in one chunk: one table entry, however many samples.
mp4 1 4096 4096 0 > "$out/mp4/fixed-size-one-chunk.m4a"
# 2000 one-byte chunks behind 2000 empty boxes: the rewrite's search.
mp4 1 2000 1 2000 > "$out/mp4/many-chunks-behind-many-boxes.m4a"
mp4 4 512 8 0 > "$out/mp4/fixed-size-chunks.m4a"
cp "$out/mp4/fixed-size-one-chunk.m4a" "$out/aacgain/"
cp "$out/mp4/many-chunks-behind-many-boxes.m4a" "$out/aacgain/"
# The access-unit target: an ASC length byte, AAC LC mono 44.1 kHz, units.
{ printf '\x02\x12\x08'; head -c 64 /dev/zero; } > "$out/accessunit/zeros"
{ printf '\x02\x12\x10'; printf '\x21\x10\x04\x60\x8c\x1c'; head -c 32 /dev/zero; } > "$out/accessunit/stereo-cpe"
{ printf '\x02\x12\x08'; printf '\x00\xff\xff\xff\xff\xff\xff\xff'; } > "$out/accessunit/sce-all-ones"
