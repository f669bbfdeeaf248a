#pragma once

#include "engine/FileInfoStruct.h"
#include "engine/GraphSample.h"
#include "engine/formats/IFormatController.h"

#include <cstddef>
#include <cstdint>
#include <fstream>
#include <ostream>
#include <string>
#include <vector>

class IProgress;

// The format controller of RIFF/WAVE files: integer PCM of 8 to 32 bits or
// 32-bit float, plain or WAVE_FORMAT_EXTENSIBLE, of 1 to 64 channels at
// 1 Hz to 768 kHz. Keeps one peak record per
// 10 ms of channel 0, copies time ranges converted to another WAV format and
// measures the whole file's level.
//
// The audio is the data chunk only: its size as written, cut to the file's
// end and to whole frames. Bytes behind it (LIST, id3, a pad byte) are never
// read as samples.
class WavParser : public IFormatController {
public:
    WavParser();
    ~WavParser() override;
    WavParser(const WavParser&) = delete;
    WavParser& operator=(const WavParser&) = delete;

    // Without `preDecode` the header only: no peak table.
    bool OpenDescriptor(int fd, const std::wstring& path, bool preDecode, IProgress* progress) override;
    void Close() override;
    bool Refresh() override;
    void SetTemporary(bool temporary) override;
    bool SaveTags() override;
    FileInfoStruct* GetFileInfo() override { return &m_Info; }
    // From the 10 ms table when each point covers 10 ms or more, else from
    // the file, block by block.
    bool GetWaveform(int startMs, int endMs, std::vector<GraphSample>* out, int points, double msPerPoint) override;
    bool WriteRange(int startMs, int lengthMs, std::fstream& out, FileInfoStruct* target, IProgress* progress) override;
    std::vector<GraphSample>* GetPeaks() override { return &m_Peaks; }
    double GetPeakDuration() override { return 10.0; }
    SourceIdentity::State GetSourceState() override;
    int GetSourceDescriptor() const override { return m_nFd; }
    SourceIdentity GetSourceIdentity() override { return m_Identity; }
    bool FollowReplacement(const SourceIdentity& read, int fd) override;

    // Opens the file and reads its header, without the peak pass (the player).
    bool OpenHeader(const std::wstring& path);

    // Float samples: tag 3, or 0xFFFE whose sub-format says float.
    bool IsFloat() const { return m_bFloat; }
    // Bytes of one sample frame.
    int FrameSize() const { return FrameSize(m_Info); }
    static int FrameSize(const FileInfoStruct& info);
    // The audio bytes of the data chunk: min(data size, file size - data
    // offset), whole frames only.
    static uint64_t AudioBytes(const FileInfoStruct& info);
    // The frame that holds millisecond `ms` (floor(ms x rate / 1000)).
    static int64_t FrameAtMs(int64_t ms, int rate);
    // The frames of [startMs, startMs + lengthMs): from the frame of its
    // start up to the frame of its end, so that ranges that meet share their
    // boundary frame and every frame lies in one of them.
    static int64_t FrameCount(int64_t startMs, int64_t lengthMs, int rate);

    // Bytes read at `position`; 0 when closed or the position cannot be reached.
    size_t ReadAt(uint8_t* bytes, size_t count, uint64_t position);

    // One peak record per bucket of the frames in `bytes`; the buckets divide
    // the bytes evenly into `points`. Appends to `out`.
    bool MinMaxPoints(const uint8_t* bytes, size_t count, std::vector<GraphSample>* out, int points) const;

    // Bytes that `count` source bytes become in the target's format; -1 for a
    // target without rate or channels.
    int64_t ConvertedSize(int64_t count, const FileInfoStruct& target) const;
    // Converts whole source frames to the target's channels, rate and width
    // (nearest lower frame, no interpolation). False when nothing fits.
    bool ConvertBlock(const uint8_t* bytes, size_t count, const FileInfoStruct& target,
                      std::vector<uint8_t>* out) const;
    // One sample: the most significant bytes are kept, 8-bit samples flip
    // their top bit against wider ones, float becomes 32-bit integer.
    static bool ConvertSample(const uint8_t* source, int sourceWidth, bool sourceFloat, uint8_t* target,
                              int targetWidth);
    // The unsigned 8-bit peak value of one sample (128 is silence).
    static uint8_t PeakValue(const uint8_t* sample, int width, bool isFloat);

    // The lowest and highest peak value of every sample of every channel,
    // measured once; -1 and -1 when nothing could be measured.
    void GetMinMax(int* minimum, int* maximum);

    // The file's first (data offset - 4) bytes, then `dataSize`.
    bool WriteHeader(std::ostream& out, uint32_t dataSize);

    // Largest block of a copy, a measurement or a gain pass.
    static constexpr size_t kMaxBlockBytes = 4u << 20;

    // The formats that open: beyond these no real file goes.
    static constexpr uint32_t kMinSampleRate = 1;
    static constexpr uint32_t kMaxSampleRate = 768000;
    static constexpr unsigned kMinChannels = 1;
    static constexpr unsigned kMaxChannels = 64;
    // Whole bytes only; float samples are 32 bits.
    static constexpr unsigned kMinSampleBits = 8;
    static constexpr unsigned kMaxSampleBits = 32;

private:
    // Frames a copy or a peak pass reads at a time.
    static constexpr int kCopyBlockFrames = 100000;
    static int SampleWidth(const FileInfoStruct& info) { return info.m_nBitsPerSample / 8; }
    // Frames per block: the wanted count, within kMaxBlockBytes, at least one.
    static size_t BlockFrames(size_t wanted, int frameSize);
    static float ReadFloat(const uint8_t* bytes);

    // Takes `fd` over as the source (closed on failure) and reads the header.
    bool TakeSource(int fd, const std::wstring& path);
    bool ParseHeader();
    bool CheckRiff();
    bool ReadWaveFmt();
    bool ReadFmtFields();
    bool FindData();
    bool BuildPeaks();
    void ComputeMinMax();
    uint64_t DataEnd() const { return m_Info.m_nDataOffset + AudioBytes(m_Info); }
    // Peak records over `count` bytes from `first`, read block by block.
    bool StreamPoints(uint64_t first, uint64_t count, std::vector<GraphSample>* out, int points);
    bool TablePoints(int startMs, int endMs, std::vector<GraphSample>* out, int points) const;

    // Every read and identity check goes through it; -1 when closed.
    int m_nFd = -1;
    SourceIdentity m_Identity;
    FileInfoStruct m_Info;
    int m_nMinLevel = -1;
    int m_nMaxLevel = -1;
    std::vector<GraphSample> m_Peaks;
    bool m_bFloat = false;
};
