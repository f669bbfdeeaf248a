#pragma once

#include "platform/PlatformPlayer.h"
#include "platform/SoundOutput.h"

#include <atomic>
#include <cstdint>
#include <functional>
#include <memory>
#include <mutex>
#include <string>
#include <thread>
#include <vector>

// What the MP3 and WAV players share: it moves interleaved 16-bit stereo
// from a source to a sound output (see SoundOutput), with the current time
// in sample frames, play, pause, seek, the end and a volume. The output is a
// stream on the desktop's sound server unless SDL_AUDIODRIVER names an SDL
// driver (the tests' dummy one among them); a server that never answers, or
// whose name names none, is given up for a silent output that keeps the
// time, and a server that went away is asked again at the next Play.
//
// The current time is what the output has heard, never more: it stands
// still while the output runs dry, and an underflow costs a gap, never
// sound. Playback ends once the end has been heard.
//
// A decoding thread of the player's own keeps about a second of sound decoded
// ahead of the output, paused or playing, so that the output's callbacks
// only copy, and no thread of ours holds the output's lock for more than a
// copy. No call waits on the sound server.
class PcmTransport : public PlatformPlayer {
public:
    // What a player reads its sound from. Calls come one at a time, on the
    // decoding thread or on the thread that plays and seeks.
    class Source {
    public:
        virtual ~Source();
        // Up to `frames` stereo frames from `position` into `out`; the count
        // written, fewer at the end of the file.
        virtual int Render(long long position, int16_t* out, int frames) = 0;
        // Moves to `frame`, already within the file; the frame reached.
        virtual long long Seek(long long frame) = 0;
    };

    ~PcmTransport() override;
    PcmTransport(const PcmTransport&) = delete;
    PcmTransport& operator=(const PcmTransport&) = delete;

    bool Play() override;
    void Pause() override;
    void Stop() override;
    bool IsPlaying() const override;
    double CurrentTime() const override;
    void SetCurrentTime(double seconds) override;
    double Duration() const override;
    void SetVolume(float volume) override;
    float Volume() const override;

    static constexpr int kChannels = SoundOutput::kChannels;
    static constexpr int kFrameBytes = SoundOutput::kFrameBytes;

    int SampleRate() const;
    // Frames the player decodes at a time (an SDL device's buffer).
    int BufferFrames() const { return m_nBufferFrames; }
    // The current time in frames: what the output has heard.
    long long CurrentSample() const;
    // True while the sound goes to a sound server's stream.
    bool PlaysThroughServer() const;
    // Called on the output's thread with each block handed to it
    // (interleaved stereo, before the volume); an empty one removes it.
    using BlockObserver = std::function<void(const int16_t* samples, int frames)>;
    void SetBlockObserver(BlockObserver observer);
    // The times the output ran out of sound while playing, before the end.
    long long Underruns() const;

    // Makes the output: at the open (`why` kNone), after a server went away
    // (kGone, at the next Play), or in place of one that never answered
    // (kRefused, kNoAnswer, at once); null with a reason in *error when
    // there is none.
    using OutputMaker = std::function<std::unique_ptr<SoundOutput>(
        const SoundOutput::Callbacks& callbacks, float volume, SoundOutput::Fault why, std::string* error)>;

protected:
    explicit PcmTransport(std::unique_ptr<Source> source);
    // Opens the output for `length` frames at `rate`, paused at 0, and
    // starts decoding; false with a reason in *error (when given).
    bool OpenDevice(long rate, long long length, std::string* error);
    // The same through `maker`; without a decoding thread when `decoding`
    // is false: the caller plays its part with DecodeAhead, one step at a
    // time.
    bool OpenWith(long rate, long long length, OutputMaker maker, bool decoding, std::string* error);
    // One step of the decoding thread: up to `frames` more into the queue,
    // and on to the output where it asked for more than the queue had;
    // false when nothing was added (full, or all decoded).
    bool DecodeAhead(int frames);
    Source* GetSource() const { return m_pSource.get(); }
    SoundOutput* GetOutput() const { return m_pOutput.get(); }

private:
    // The decoding thread: fills the queue whenever there is room.
    void DecodeLoop();
    // Decodes up to `frames` more into the queue (no more than it has room
    // for); false when nothing was added. Called with m_SourceMutex held.
    bool DecodeMore(int frames);
    // Moves the source to `frame` and decodes the new place's first quarter
    // second aside, then swaps it in for the queue under the output's lock
    // and flushes the output, so that it sees either the old place or the
    // new one, never an empty queue. Called with m_SourceMutex held.
    void Restart(long long frame);
    // What the output's callbacks do, with its lock held; those of an output
    // given up (an older generation) do nothing.
    int Feed(uint32_t generation, int16_t* out, int frames);
    void Underflow(uint32_t generation);
    SoundOutput::Callbacks MakeCallbacks();
    // Takes what the output has heard into m_nHeard, and ends playback
    // once the end has been heard. Called with the output's lock held.
    void Settle() const;
    // Gives up an output that failed: one that went away ends playback and
    // is replaced at the next Play, one that never answered at once.
    void CheckOutput();
    // A new output from the maker, at the place heard, playing if `play`.
    bool Replace(SoundOutput::Fault why, bool play, std::string* error);
    void LockOutput() const;
    void UnlockOutput() const;
    // Wakes the decoding thread.
    void Wake();

    std::unique_ptr<Source> m_pSource;
    OutputMaker m_Maker;
    // Set and replaced on the thread that plays; the decoding thread reaches
    // it under m_OutputMutex.
    mutable std::unique_ptr<SoundOutput> m_pOutput;
    mutable std::mutex m_OutputMutex;
    // Bumped, under the old output's lock, when an output is given up.
    mutable std::atomic<uint32_t> m_nGeneration{0};
    long m_nRate = 0;
    long long m_nLength = 0;
    int m_nBufferFrames = 0;

    // Under the output's lock: the file frame the frames given since the
    // last flush start from, those frames (silence past the end included),
    // the sound among them, the place heard.
    long long m_nSegmentStart = 0;
    long long m_nGiven = 0;
    long long m_nGivenSound = 0;
    mutable std::atomic<long long> m_nHeard{0};
    BlockObserver m_Observer;
    mutable std::atomic<bool> m_bPlaying{false};
    mutable std::atomic<bool> m_bEnded{false};
    std::atomic<float> m_fVolume{1.0f};
    float m_fOutputVolume = 1.0f;
    std::atomic<long long> m_nUnderruns{0};

    // The decode-ahead queue: a ring of interleaved frames with one producer
    // (whoever holds m_SourceMutex) and one consumer (the output's feed).
    // Both counts only grow, except when Restart sets them back under both
    // locks.
    std::vector<int16_t> m_Queue;
    size_t m_nQueueFrames = 0;
    std::atomic<size_t> m_nWritten{0};
    std::atomic<size_t> m_nRead{0};
    // Set once the source has given all it has from the decode position.
    std::atomic<bool> m_bDecodedAll{false};
    // Where Restart decodes the new place before it replaces the queue.
    std::vector<int16_t> m_Prefill;
    // The source, its decode position and the producer side of the queue.
    mutable std::mutex m_SourceMutex;
    long long m_nDecodePosition = 0;
    // Set when the output asked for more than the queue had.
    std::atomic<bool> m_bOwed{false};
    // Bumped on every change the decoding thread may wait for.
    std::atomic<uint32_t> m_nWakes{0};
    std::atomic<bool> m_bQuit{false};
    std::thread m_Decoder;
};
