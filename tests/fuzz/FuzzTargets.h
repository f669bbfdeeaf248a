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
