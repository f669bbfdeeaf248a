#pragma once

// An MP3 toolkit for tests that shares no code with the engine: a frame walker,
// a field-by-field Layer III side-information parser, a bitwise CRC-16 and a
// builder of synthetic frames.

#include <cstddef>
#include <cstdint>
#include <functional>
#include <vector>

struct TestFrame {
    size_t m_nOffset = 0;
    size_t m_nLength = 0;
    bool m_bMpeg1 = false;
    bool m_bStereo = false;
    bool m_bCrc = false;
    bool m_bVbrHeader = false; // "Xing", "Info" or "VBRI" frame
};

// Frames of a file from the end of its ID3v2 tag, each by its header's own
// length, up to the first byte that is no Layer III header (an ID3v1 tag).
std::vector<TestFrame> WalkMp3Frames(const std::vector<unsigned char>& file);

// One field of the side information in stream order.
struct SideInfoField {
    int m_nBit = 0; // first bit, counted from the start of the frame
    int m_nBits = 0;
    unsigned m_nValue = 0;
    bool m_bGlobalGain = false;
};

// Every field of the side information of a frame, parsed one by one.
std::vector<SideInfoField> ParseSideInfo(const unsigned char* frame);
std::vector<int> GlobalGains(const unsigned char* frame);
// Bytes of header + CRC + side information.
size_t SideInfoEnd(const unsigned char* frame);

// The frame's CRC-16 as ISO/IEC 11172-3 defines it, and whether bytes 4-5 hold it.
uint16_t ReferenceCrc(const unsigned char* frame);
bool CrcMatches(const unsigned char* frame);

unsigned ReadFrameBits(const unsigned char* frame, int bit, int count);

enum class TestVersion { Mpeg1, Mpeg2, Mpeg25 };

// A frame with a valid header, pseudo-random side information and body from
// the seed, and the given global_gain values in stream order (1, 2 or 4 of
// them); the CRC is set when asked for.
std::vector<unsigned char> BuildLayer3Frame(TestVersion version, bool stereo, bool crc, const std::vector<int>& gains,
                                            uint32_t seed = 1);

// A global_gain of v after `steps`: 0 stays 0, the rest is limited to 0..255.
int ExpectedGain(int v, int steps);

// Expects `after` to be `before` with the steps of each audio frame (counted
// without the VBR header frame) added: only global_gain fields and the CRCs
// of protected frames differ; tags, VBR header frame and main data do not.
void ExpectGained(const std::vector<unsigned char>& before, const std::vector<unsigned char>& after,
                  const std::function<int(int frame)>& steps);

// Audio frames of a file, without the VBR header frame.
int CountAudioFrames(const std::vector<unsigned char>& file);

// A long MP3 of at least `bytes` bytes: the audio frames of `file` but its
// last (no tags, no VBR header frame) again and again. The fixtures made by
// lame start their main data in their first frame, so every repetition
// decodes cleanly. Empty when the file has fewer than two audio frames.
std::vector<unsigned char> RepeatAudioFrames(const std::vector<unsigned char>& file, size_t bytes);

// `frames` frames of MPEG-1 Layer III, 128 kbit/s, 44.1 kHz, no padding (417
// bytes a frame), whose zero side information and main data decode as
// silence.
std::vector<unsigned char> SilentMp3(int frames);
