#pragma once

#include "engine/FileCopy.h"
#include "engine/gain/RampGain.h"

#include <sys/types.h>

#include <cstddef>
#include <cstdint>
#include <fstream>
#include <functional>
#include <istream>
#include <ostream>
#include <string>
#include <vector>

class AudioFile;
class CMP3Info;
class IFormatController;
class Mp3Controller;

// The lossless gain of MP3 files: whole steps of 1.5 dB added to the 8-bit
// global_gain of every granule and channel of every Layer III frame, with the
// frame's CRC recomputed when it carries one. Frames keep their offsets and
// lengths, so tags and the VBR header frame stay byte for byte.
//
// A gain or ramp reads the file once, in blocks, and patches every frame
// inside a block in memory; the result is written beside the file and takes
// its place only while the path still names the file read (an atomic
// exchange, checked), so a failure leaves the file as it was and a file put
// at the path meanwhile stays. The controllers reading the old file then
// read the new one. An envelope (the
// fades) patches the file in place: only the runs of frames it changes are
// read and written back, and a failure writes their original bytes back.
// The controller is opened for its frame table only: nothing here reads the
// peak table but the normalising measurement.
class MP3Gain : public RampGain {
public:
    ~MP3Gain() override;

    std::wstring ApplyEnvelope(const std::wstring& path, Multiplicator* envelope, IProgress* progress) override;
    // In place through the part's frame table; the file patched is the one
    // the controller opened, or none.
    std::wstring FadePart(IFormatController& part, int lengthMs, int fadeInMs, int fadeOutMs,
                          IProgress* progress) override;

    // A ramp from startDb to endDb over the file's frames, linear in amplitude.
    std::wstring ProcessFile(const std::wstring& path, int startDb, int endDb, IProgress* progress) override;
    // The frame loops over a copy: every frame of the controller's table is
    // patched from the source, and the blocks that change are written into
    // the copy at the same offsets.
    std::wstring RampFrames(std::istream& source, Mp3Controller* controller, std::fstream& temp, int startDb, int endDb,
                            IProgress* progress);
    std::wstring EnvelopeFrames(std::istream& source, Mp3Controller* controller, std::fstream& temp,
                                Multiplicator* envelope, IProgress* progress);

    // Bytes the frame loops read and write at a time.
    static constexpr size_t kBlockSize = size_t{1} << 20;
    // Test seam: the frame loops' block size (0 restores kBlockSize), so that
    // block edges can be made to fall inside frames.
    static void SetBlockSize(size_t bytes);
    // Test seam: the positional write of the in-place patch (null restores
    // pwrite); returns the one it replaces.
    using PositionalWrite = PositionalWriteCall;
    static PositionalWrite SetPositionalWrite(PositionalWrite write);

    // Frame `index` from its table offset up to the next one (the last frame
    // up to the end of the file); false when it cannot be read whole.
    static bool ReadFrame(std::istream& source, Mp3Controller* controller, int index, std::vector<uint8_t>* frame);
    // Writes the bytes at the frame's offset; false when the stream cannot be
    // positioned there or the write fails.
    static bool WriteFrame(std::ostream& temp, Mp3Controller* controller, int index, const uint8_t* bytes, int length);

    // The whole-file gain in whole dB whose steps raise the loudest peak
    // the most without passing full scale.
    static bool GetNormalizeGain(const std::wstring& path, int* dB);
    // The whole dB of the most steps that fit a headroom of `headroomDb`:
    // each step is 2^(1/4) in amplitude, and the dB gives those steps.
    static int NormalizeDb(double headroomDb);
    // The gain in dB that the range could take before its robust level (one
    // that holds for about 150 ms in 300 ms, under the document's envelope)
    // reaches full scale. Only the first fragment of the range is measured.
    static bool GetMaxGain(AudioFile* document, int startMs, int lengthMs, double* dB);

    // Where the side information and its global_gain fields lie in a frame.
    struct FrameLayout {
        bool m_bCrc = false;       // a CRC-16 follows the header
        int m_nSideInfoOffset = 0; // 4, or 6 with the CRC
        int m_nSideInfoLength = 0; // bytes
        int m_nFirstBit = 0;       // first global_gain, in bits from the side info
        int m_nSpacing = 0;        // bits from one global_gain to the next
        int m_nFields = 0;         // granules x channels
        int m_nCrcEnd = 0;         // the CRC covers bytes 2, 3 and 6 up to this one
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

protected:
    bool MeasureNormalizeGain(const std::wstring& path, int* dB) override { return GetNormalizeGain(path, dB); }

private:
    using StepsForFrame = std::function<int(int index)>;
    // The next `count` bytes of the source; false when they cannot all be read.
    using ReadNext = std::function<bool(uint8_t* into, size_t count)>;
    // Takes the result's bytes [offset, offset + count); `changed` tells
    // whether a frame in them changed. False on a write error.
    using PutBlock = std::function<bool(int64_t offset, const uint8_t* bytes, size_t count, bool changed)>;
    // The steps of every frame of the controller's table; empty when no
    // frame changes.
    using StepsOf = std::function<StepsForFrame(Mp3Controller*)>;

    static StepsForFrame StepsOfRamp(Mp3Controller* controller, int startDb, int endDb);
    static StepsForFrame StepsOfEnvelope(Mp3Controller* controller, Multiplicator* envelope);
    // Patches the frames of the copy's source in place (RampFrames, EnvelopeFrames).
    static std::wstring PatchCopy(std::istream& source, Mp3Controller* controller, std::fstream& temp,
                                  const StepsForFrame& steps, IProgress* progress);
    // Streams the file the leased controller read, through its descriptor,
    // into the file that replaces it at the path; nothing is changed unless
    // the path names that file from the lease to the replace.
    static std::wstring PatchFile(const std::wstring& path, const StepsOf& stepsOf, IProgress* progress);
    // Patches the frames that have steps in the file itself (PatchRuns).
    static std::wstring PatchInPlace(const std::wstring& path, const StepsOf& stepsOf, IProgress* progress);
    // The same in the file the controller opened, when its path still
    // names it and its bytes are those the frame table describes.
    static std::wstring PatchInPlace(Mp3Controller& controller, const StepsForFrame& steps, IProgress* progress);
    // The in-place frame loop over the file open on `fd` of `size` bytes:
    // runs of consecutive frames with steps, each at most a block, are read,
    // patched and written back; frames without steps are not touched. On a
    // failed read or write every run written is put back as it was.
    static std::wstring PatchRuns(int fd, const CMP3Info* scanner, int64_t size, const StepsForFrame& steps,
                                  IProgress* progress);
    // The frame loop: reads the `size` bytes of the source in blocks, patches
    // the frames of the table inside each block and hands the block on.
    static std::wstring PatchBlocks(const CMP3Info* scanner, int64_t size, const StepsForFrame& steps,
                                    const ReadNext& read, const PutBlock& put, IProgress* progress);
    // Rewrites one frame of `length` bytes, of which the first
    // min(length, kFrameHead) are at `frame`; true when its bytes changed.
    static bool PatchFrame(uint8_t* frame, int length, int steps);

    // The most bytes a rewrite reads or changes: header, CRC and the longest
    // side information.
    static constexpr int kFrameHead = 38;
};
