#pragma once

// Entry points of the fuzz targets. Each takes one input, whatever its bytes,
// and must neither crash nor hang nor hold more memory than a small multiple
// of the input; each returns 0. The libFuzzer programs of libfuzzer/ call
// them, and RegressionsTest replays the files of regressions/<target>/
// through them in the ordinary suite.

#include <cstddef>
#include <cstdint>

// The bytes as an .mp3 file: opened without pre-decoding (waveform from the
// decoder, a range copy, close), then through the application with
// pre-decoding (waveform from the peaks, silence detection, close).
int FuzzOpen(const uint8_t* data, size_t size);
// The bytes through our own ID3v2 frame parser, then as a file: tags read,
// saved back, read again, and written as a part's tags.
int FuzzId3(const uint8_t* data, size_t size);
// The bytes as CUE sheet text for the parser, then as a .cue file read and parsed.
int FuzzCue(const uint8_t* data, size_t size);
// The bytes as an .mp3 file through the lossless gain: a constant gain, a
// fade in, an envelope and the normalising gain; and as one frame rewritten.
int FuzzGain(const uint8_t* data, size_t size);
// The bytes as a .wav file: opened, its waveform at both zooms, range copies
// into its own and converted formats, then a gain, fades and an envelope on
// copies (each refused one leaves its copy byte-identical) and the level.
int FuzzWav(const uint8_t* data, size_t size);
// The bytes as an MPEG-4 file through the box layer: every table mapped, the
// samples read, and the moov-first rewrite, which reopens with the same samples.
int FuzzMp4(const uint8_t* data, size_t size);
// The bytes as an MPEG-4 working copy through the AAC gain: refused, the file
// is byte-identical; done, it opens with as many samples.
int FuzzAacGain(const uint8_t* data, size_t size);
// The bytes as an AudioSpecificConfig (its length in the first byte) and
// access units for the global_gain walk: every node lies inside its unit.
int FuzzAccessUnit(const uint8_t* data, size_t size);
// The bytes as two sources (the first two bytes give the first one's length),
// each named for the format whose sniff takes its first bytes (.mp3 when
// none does): opened as documents, a copy of the
// first pasted into the second, a fragment inserted, both joined.
int FuzzClipboard(const uint8_t* data, size_t size);
