#pragma once

#include "engine/gain/IGain.h"

#include <cstdint>
#include <fstream>
#include <functional>
#include <istream>
#include <ostream>
#include <string>
#include <vector>

class AudioFile;
class Mp3Controller;

// The lossless gain of MP3 files: whole steps of 1.5 dB added to the 8-bit
// global_gain of every granule and channel of every Layer III frame, with the
// frame's CRC recomputed when it carries one. Frames keep their offsets and
// lengths, so tags and the VBR header frame stay byte for byte.
class MP3Gain : public IGain {
public:
    ~MP3Gain() override;

    std::wstring ApplyGain(const std::wstring& path, int dB, bool normalize, IProgress* progress) override;
    std::wstring FadeOut(const std::wstring& path, IProgress* progress) override;
    std::wstring FadeIn(const std::wstring& path, IProgress* progress) override;
    std::wstring ApplyEnvelope(const std::wstring& path, Multiplicator* envelope, IProgress* progress) override;

    // A ramp from startDb to endDb over the file's frames, linear in amplitude.
    std::wstring ProcessFile(const std::wstring& path, int startDb, int endDb, IProgress* progress);
    // The frame loops: rewrite every frame of the controller's table from the
    // source into the temporary copy at the same offset.
    std::wstring RampFrames(std::istream& source, Mp3Controller* controller, std::fstream& temp, int startDb,
                            int endDb, IProgress* progress);
    std::wstring EnvelopeFrames(std::istream& source, Mp3Controller* controller, std::fstream& temp,
                                Multiplicator* envelope, IProgress* progress);
    // Frame `index` from its table offset up to the next one (the last frame
    // up to the end of the file); false when it cannot be read whole.
    static bool ReadFrame(std::istream& source, Mp3Controller* controller, int index, std::vector<uint8_t>* frame);
    // Writes the bytes at the frame's offset; false when the stream cannot be
    // positioned there or the write fails.
    static bool WriteFrame(std::ostream& temp, Mp3Controller* controller, int index, const uint8_t* bytes,
                           int length);

    // The whole-file gain in whole dB that brings the loudest peak to full scale.
    static bool GetNormalizeGain(const std::wstring& path, int* dB);
    // The gain in dB that the range could take before its robust level (one
    // that holds for about 150 ms in 300 ms, under the document's envelope)
    // reaches full scale. Only the first fragment of the range is measured.
    static bool GetMaxGain(AudioFile* document, int startMs, int lengthMs, double* dB);

    // Where the side information and its global_gain fields lie in a frame.
    struct FrameLayout {
        bool m_bCrc = false;         // a CRC-16 follows the header
        int m_nSideInfoOffset = 0;   // 4, or 6 with the CRC
        int m_nSideInfoLength = 0;   // bytes
        int m_nFirstBit = 0;         // first global_gain, in bits from the side info
        int m_nSpacing = 0;          // bits from one global_gain to the next
        int m_nFields = 0;           // granules x channels
        int m_nCrcEnd = 0;           // the CRC covers bytes 2, 3 and 6 up to this one
    };

    // False unless the bytes start with a valid Layer III header and hold its
    // CRC and side information in full.
    static bool GetFrameLayout(const uint8_t* frame, int length, FrameLayout* layout);
    // Adds the steps to every non-zero global_gain (limited to 0..255) and
    // recomputes the CRC when present. False, with the bytes untouched, when
    // GetFrameLayout rejects them.
    static bool RewriteFrame(uint8_t* frame, int length, int steps);

    // Whole steps for a gain in dB, rounded half up.
    static int GainSteps(double dB);
    // Steps for frame `index` of `count` on a ramp linear in amplitude.
    static int RampSteps(int startDb, int endDb, int index, int count);

    // Adds bits to a bit position (0-7) and returns the whole bytes passed.
    static int AdvanceBits(int* bitPos, int bits);
    // The 8 bits that start at bit p (0 = most significant) of byte k.
    static uint8_t ReadBits8(const uint8_t* bytes, int k, int p);
    // Stores 8 bits there, keeping the other bits of both bytes.
    static void WriteBits8(uint8_t* bytes, int k, int p, uint8_t value);
    // One byte through the CRC-16 register (polynomial 0x8005, MSB first).
    static uint16_t CrcUpdate(uint16_t crc, uint8_t byte);
    // The frame's CRC over bytes 2, 3 and 6 .. length - 1, stored in bytes 4-5.
    static void ComputeCrc(int length, uint8_t* frame);

private:
    using StepsForFrame = std::function<int(int index)>;
    using FrameLoop = std::function<std::wstring(std::istream&, Mp3Controller*, std::fstream&)>;
    std::wstring RewriteFrames(std::istream& source, Mp3Controller* controller, std::fstream& temp,
                               const StepsForFrame& steps, IProgress* progress);
    std::wstring ProcessCopy(const std::wstring& path, const FrameLoop& loop, IProgress* progress);
};
