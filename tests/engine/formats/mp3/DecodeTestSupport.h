#pragma once

#include "engine/GraphSample.h"

#include <gtest/gtest.h>

#include <cstdint>
#include <functional>
#include <string>
#include <vector>

class Mp3Controller;
struct DecoderOps;

// Writes the bytes of `fixture` up to the header of frame `frames` (its tag
// and VBR header frame included) to `path`; false when the fixture is shorter.
bool WriteFirstFrames(const std::string& fixture, int frames, const std::string& path);

// One decoder instance, one feed: every frame of the opened controller's
// file but the last, as a decode from the file's start would give them.
std::vector<uint8_t> DecodeSequential(Mp3Controller& controller, bool quarterRate);

// Per-frame minimum and maximum of the sequential quarter-rate decode: what
// the peak table holds when no batch boundary shows.
std::vector<GraphSample> SequentialPeaks(Mp3Controller& controller);

// One full decode of the file by the library itself, independent of the
// engine's decoding, taken to what the engine's decoder delivers: every frame
// but the last, its left channel at 16 bits taken to unsigned 8 bits
// (128 + floor(s / 256)); at quarter rate of every 32 samples of a frame those
// at 0, 2, ..., 14. Empty when the file cannot be decoded.
std::vector<uint8_t> FullDecodeBytes(const std::string& path, bool quarterRate);

// The peak table that full decode gives: per frame the lowest and the highest
// of its quarter-rate bytes.
std::vector<GraphSample> FullDecodePeaks(const std::string& path);

GraphSample MakePeak(int min, int max);
::testing::AssertionResult SamePeaks(const std::vector<GraphSample>& expected, const std::vector<GraphSample>& actual);
bool IsSilentFiller(const GraphSample& s);

// Installs a decoder factory while it lives; the previous one comes back.
class ScopedDecoderFactory {
public:
    template <typename F>
    explicit ScopedDecoderFactory(F factory);
    ~ScopedDecoderFactory();
    ScopedDecoderFactory(const ScopedDecoderFactory&) = delete;
    ScopedDecoderFactory& operator=(const ScopedDecoderFactory&) = delete;

private:
    void Install(std::function<DecoderOps*()> factory);
    std::function<DecoderOps*()> m_Previous;
};

template <typename F>
ScopedDecoderFactory::ScopedDecoderFactory(F factory)
{
    Install(std::function<DecoderOps*()>(std::move(factory)));
}
