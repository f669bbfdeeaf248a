#pragma once

#include "engine/GraphSample.h"

#include <condition_variable>
#include <cstdint>
#include <iosfwd>
#include <memory>
#include <mutex>
#include <thread>
#include <utility>
#include <vector>

class CMP3Info;
class IProgress;
class Mp3Controller;
struct DecoderOps;

// Decodes one range of an MP3 source's frames, on a thread of its own, into
// one GraphSample a frame: the lowest and highest 8-bit sample of the frame at
// quarter rate. Entry i of the table belongs to frame first + i: a frame whose
// decode yields nothing gets a silent filler (0x80, 0x80).
//
// A pre-decoder runs at most once: it is given its range, started, joined and
// destroyed. The controller's own one keeps its table as the peak table.
class PreDecoderMP3 {
public:
    static constexpr int kBatchFrames = 100;
    static constexpr int kAreaPerFrame = 5000;

    // The frame a fresh feed starts at so that `frame` and every frame after
    // it decode as in one feed from the file's start: the two frames before
    // it (whose output the synthesis and the overlap carry into it) find the
    // whole bit reservoir they may borrow (511 bytes in MPEG-1, 255 in MPEG-2
    // and 2.5, twice that with CRCs; counted over the frames' main data from
    // the frame table), and the synthesis filter stands in the phase it has
    // in that feed. A frame fed without its reservoir decodes as silence.
    static int FeedStart(const CMP3Info& frames, int frame);
    // Frames after which the synthesis filter stands in the same phase again:
    // a fresh feed at a multiple of it decodes in the phase of the file's start.
    static int SynthesisPeriod(const CMP3Info& frames);

    // None of the three is owned; they must outlive the pre-decoder.
    PreDecoderMP3(Mp3Controller* owner, CMP3Info* frames, DecoderOps* decoder);
    // Stops and joins a thread that still runs.
    ~PreDecoderMP3();
    PreDecoderMP3(const PreDecoderMP3&) = delete;
    PreDecoderMP3& operator=(const PreDecoderMP3&) = delete;

    void SetRange(int first, int end);
    // Only the controller's own pre-decoder gets a sink; it reports the first
    // quarter of the file as 0..100 above the sink's base.
    void SetProgress(IProgress* progress);
    void SetStep(int step);
    int GetStep();

    // False when this pre-decoder was started before or no thread can be made.
    bool Start();
    // True when there is no thread or it ended within ms milliseconds.
    bool TimedJoin(int ms);
    void Join();
    // Makes the thread end at its next batch and joins it; finished batches stay.
    void Stop();
    // A thread exists and is decoding right now.
    bool IsBusy();

    // The lock-taking calls wait for a running decode.
    int GetPeakCount();
    void AppendPeaks(const std::vector<GraphSample>& peaks);
    // Without locking: only once the thread has ended. GetPeak does not check i.
    std::vector<GraphSample>& GetPeaks() { return m_Peaks; }
    GraphSample* GetPeak(int i) { return &m_Peaks[i]; }
    // Lowest minimum and highest maximum of [index, index + count), cut at
    // the table's end (a count of 0 gives the entry at index). An index
    // outside the table keeps the previous answer (-1, -1 at first).
    std::pair<int, int> GetMinMax(int index, int count);

    // Lists batch d of [first, end): 100 x step frames from first + 100 x step
    // x d, never the file's last frame. True when more batches follow.
    bool NextBatch(std::vector<int>* list, int d, int first, int end);
    // Decodes [first, end) into the table, replacing what it held. A decoder
    // without a handle, or a file that cannot be read, gives fillers. False
    // for an empty or negative range, when nothing could be decoded, or when
    // stopped.
    bool Decode(int first, int end, DecoderOps* decoder);

private:
    // A decode that goes on from batch to batch in one feed, so that only a
    // batch that must start afresh decodes lead frames.
    struct Feed {
        bool m_bOpen = false;
        int m_nNext = 0; // the next frame to feed
        int m_nFill = 0; // output bytes of the current batch in m_Out
        std::vector<int> m_Frames;
        std::vector<uint8_t> m_Input;
        std::vector<uint8_t> m_Out;
    };

    void Run();
    // Entries of one batch, fewer when the decode yields fewer samples.
    void DecodeBatch(const std::vector<int>& list, std::istream& in, DecoderOps* decoder, Feed* feed,
                     std::vector<GraphSample>* entries);
    // Feeds the frames from feed->m_nNext up to `end` and appends their
    // output; false when they could not be read.
    bool FeedFrames(Feed* feed, int end, std::istream& in, DecoderOps* decoder);

    std::unique_ptr<std::thread> m_pThread;
    Mp3Controller* m_pOwner;
    CMP3Info* m_pFrames;
    DecoderOps* m_pDecoder;
    IProgress* m_pProgress = nullptr;
    std::mutex m_StopMutex;
    int m_nStep = 1;
    std::vector<GraphSample> m_Peaks;
    std::recursive_mutex m_PeaksMutex;
    int m_nMin = -1;
    int m_nMax = -1;
    int m_nFirst = -1;
    int m_nEnd = -1;
    // Set by the thread as its last act, for timed joins.
    std::mutex m_DoneMutex;
    std::condition_variable m_DoneSignal;
    bool m_bDone = false;
};
