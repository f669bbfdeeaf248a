#pragma once

#include "engine/DescriptorStream.h"
#include "engine/FileInfoStruct.h"
#include "engine/GraphSample.h"
#include "engine/formats/IFormatController.h"
#include "engine/formats/mp3/CMP3Info.h"
#include "engine/formats/mp3/FrameWindow.h"

#include <cstdint>
#include <fstream>
#include <istream>
#include <mutex>
#include <string>
#include <vector>

struct AudioFragment;
class IProgress;
class JoinFrame;
class PreDecoderMP3;
struct DecoderOps;

// The format controller of MPEG audio Layer III files. Owns the source's
// record, its descriptor kept open while opened, the frame scanner and the
// first waveform pre-decoder, whose table is the peak table.
class Mp3Controller : public IFormatController {
public:
    Mp3Controller();
    ~Mp3Controller() override;
    Mp3Controller(const Mp3Controller&) = delete;
    Mp3Controller& operator=(const Mp3Controller&) = delete;

    bool OpenDescriptor(int fd, const std::wstring& path, bool preDecode, IProgress* progress) override;
    void Close() override;
    bool Refresh() override;
    void SetTemporary(bool temporary) override;
    bool SaveTags() override;
    FileInfoStruct* GetFileInfo() override { return &m_Info; }
    bool GetWaveform(int startMs, int endMs, std::vector<GraphSample>* out, int points, double msPerPoint) override;
    // Its first frame is written self-contained: nothing known precedes it.
    bool WriteRange(int startMs, int lengthMs, std::fstream& out, FileInfoStruct* target, IProgress* progress) override;
    std::vector<GraphSample>* GetPeaks() override;
    double GetPeakDuration() override;
    SourceIdentity::State GetSourceState() override;
    int GetSourceDescriptor() const override { return m_nFd; }
    SourceIdentity GetSourceIdentity() override;
    bool FollowReplacement(const SourceIdentity& read, int fd) override;

    // Milliseconds to frames, one rule for the whole format: the frame of a
    // time t is trunc(t / ms per frame), and [startMs, startMs + lengthMs)
    // covers the frames [first, end) with first the frame of startMs and end
    // the frame of startMs + lengthMs (summed in 64 bits). Two readings of a
    // range are kept apart:
    // - GetCopySpan, a range copy, runs to the end of the audio: first is
    //   held to the last frame, and an end that reaches the frame count ends
    //   the bytes where the audio ends, before the trailing tags (ID3v1,
    //   APE, Lyrics3, an appended ID3v2) and before a last frame cut short,
    //   so the last whole frame comes along but neither the source's own
    //   tags nor a broken frame do (inside joined audio decoders would meet
    //   them as junk).
    // - GetCountSpan, a count (fragment sizes), leaves the last
    //   frame out: end is clamped to the last frame, whose bytes stop at its
    //   header.
    struct FrameSpan {
        int m_nFirst = 0; // first frame
        int m_nEnd = 0;   // one past the last frame
        int m_nFrom = 0;  // byte offset of the first frame
        int m_nTo = 0;    // byte offset where the span's bytes end
    };
    static int FrameAt(double ms, double msPerFrame) { return static_cast<int>(ms / msPerFrame); }
    // False without frames or a frame duration, or when an offset is
    // unusable. A range that covers no whole frame is an empty span
    // (m_nFirst >= m_nEnd) whose offsets are not looked up.
    bool GetCopySpan(int startMs, int lengthMs, FrameSpan* span) const;
    // False without a frame duration, when the clamped end lies before
    // first, or when an offset is unusable.
    bool GetCountSpan(int startMs, int lengthMs, FrameSpan* span) const;

    // The range copy of a span by the copy reading: `first`, when given and
    // rebuilt, in place of the span's first frames, then the source's bytes.
    // With `outFd`, a descriptor on out's file, the kernel copies them
    // behind out's position (out is flushed first and moved behind them);
    // with -1 they go through a buffer. False on any read or write error.
    bool WriteFrames(const FrameSpan& span, const JoinFrame* first, std::fstream& out, int outFd, IProgress* progress);
    // The self-contained form of frame `index`, or of a run of frames
    // before `limit` (see JoinFrame); false when the source is closed or
    // cannot be read.
    bool BuildJoinFrame(int index, JoinFrame* frame, int limit = -1, bool reservoirAtLimit = true);

    // Fills m_Info from the file: first header, full scan, tags.
    bool ReadInfo(const std::wstring& path, IProgress* progress);
    // Decodes the peak table on four threads.
    bool PreDecode(IProgress* progress);
    // Without locking: read by the pre-decoding threads and the gain.
    CMP3Info* GetScanner() { return &m_Scanner; }
    PreDecoderMP3* GetPreDecoder() { return m_pPreDecoder; }
    // Copies the 14 tag texts.
    void SetTags(const FileInfoStruct& tags);
    // Bytes read at `offset`; 0 at the end of the file, -1 when closed or
    // nothing could be read otherwise.
    int ReadBytes(uint8_t* buffer, int count, int offset);

    // Decodes the listed frames into `out`; returns the bytes written.
    static int DecodeFrames(uint8_t* out, int size, const std::vector<int>& frames, bool contiguous, CMP3Info* info,
                            std::istream& in, DecoderOps* decoder);
    // Feeds `input` to the decoder as it stands (no new feed) and takes its
    // output into `out` until it wants more input or `out` is full; returns
    // the bytes written.
    static int DecodeInput(const uint8_t* input, size_t inSize, uint8_t* out, int size, DecoderOps* decoder);

    // Waveform decoding: lists `count` frames from `firstFrame` and sets the
    // shared decoder to quarter rate when each point covers more than 15 ms.
    void PrepareFrames(std::vector<int>* frames, int firstFrame, int count, int points);
    // Cuts the decoded bytes of `listedFrames` frames in place: the 10 lead-in
    // or tail frames' share, then the fractions of a frame outside the range.
    void TrimDecoded(uint8_t* bytes, int* length, int listedFrames, bool dropLead, bool dropTail, double headFraction,
                     double tailFraction);
    // Output area for decoding `frames` frames.
    static int DecodeBufferSize(int frames) { return frames * kDecodeAreaPerFrame; }

    static constexpr int kDecodeAreaPerFrame = 5000;
    // Above this many ms a point, points come from the peak table.
    static constexpr double kPeakWayMsPerPoint = 30.0;
    static constexpr int kExtraFrames = 10;

    // Frame gathering: the bytes of listed frames, read as one run
    // (contiguous) or each rebuilt to carry its own main data.
    static std::vector<FrameRange> ListFrameRanges(const std::vector<int>& frames, CMP3Info* info);
    // `buffer` receives the bytes and `length` their count; an empty list
    // gathers nothing and succeeds.
    static bool GatherFrames(const std::vector<FrameRange>& ranges, std::vector<uint8_t>* buffer, int* length,
                             bool contiguous, std::istream& in, CMP3Info* info);
    static bool AllocateFrameBuffer(const std::vector<FrameRange>& ranges, std::vector<uint8_t>* buffer, int* length,
                                    bool contiguous);
    // The listed frames plus 10,000 bytes on either side, for the reservoir.
    static bool ReadFrameWindow(const std::vector<FrameRange>& ranges, std::vector<uint8_t>* window, int* bytesRead,
                                int* windowStart, std::istream& in);
    // Writes a self-contained copy of the frame; its length, or -1.
    static int RebuildFrame(const FrameRange& range, uint8_t* out, int room, const uint8_t* window, int windowBytes,
                            int windowStart, CMP3Info* info);

    static constexpr int kFrameWindow = 10000;
    static constexpr int kRebuildRoom = 6000;

private:
    void CloseSource();
    void AcquireDecoder();
    void ReleaseDecoder();
    void SetupTagTempFolder();
    void ReadTags();
    bool WriteTags();

    FileInfoStruct m_Info;
    // The source, for the kernel's range copy, the identity checks and
    // every read; -1 when not open.
    int m_nFd = -1;
    // Reads m_nFd for the controller's own thread; each pre-decoding thread
    // reads it through a stream of its own.
    DescriptorStream m_Stream;
    SourceIdentity m_Identity;
    CMP3Info m_Scanner;
    PreDecoderMP3* m_pPreDecoder = nullptr;
    bool m_bPreDecodeOnOpen = true;
    // Where the bytes of the last whole frame end, as the scanner found it
    // (CMP3Info::GetAudioEnd).
    int m_nAudioEnd = 0;
    std::recursive_mutex m_Mutex;
};

// The bytes of the frames a fragment of an MP3 source covers, counted by
// Mp3Controller::GetCountSpan; 0 for any other source or an unusable range.
int64_t Mp3FragmentSize(const AudioFragment& fragment);
