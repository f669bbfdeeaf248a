#pragma once

#include "platform/PlatformPlayer.h"
#include "platform/SoundServer.h"

#include <atomic>
#include <cstdint>
#include <functional>
#include <memory>
#include <mutex>
#include <string>
#include <thread>
#include <vector>

// The transport the MP3 and WAV players share: it plays interleaved 16-bit
// stereo from a source, with the current time in sample frames, play, pause,
// seek, the end and a volume, through one of two outputs that stays open,
// paused or playing, as long as the player lives:
//
// - a stream on the desktop's sound server (PulseAudio, or PipeWire through
//   its PulseAudio protocol), which holds two seconds of sound, so that a
//   player held up on a busy machine does not break the sound. The current
//   time is what is heard (from the server's playback time and latency), a
//   seek flushes the server's buffer, and the volume is the stream's own on
//   the server, so that none of them lags by the buffer's depth;
// - an SDL2 audio device, where no sound server answers or where
//   SDL_AUDIODRIVER is set (the tests' dummy driver among them). The device
//   holds about one buffer, its current time counts what was handed to it,
//   and the volume ramps across a buffer so that neither its steps nor a
//   start click.
//
// A decoding thread of the player's own keeps about a second of sound decoded
// ahead of the output, paused or playing, so that the output's callbacks
// only copy, and no thread of ours holds the output's lock for more than a
// copy: a loaded machine that holds the decoder or the window back for a
// while, or a slow read of the file, does not reach the output.
class SdlPlayer : public PlatformPlayer {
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

    ~SdlPlayer() override;
    SdlPlayer(const SdlPlayer&) = delete;
    SdlPlayer& operator=(const SdlPlayer&) = delete;

    bool Play() override;
    void Pause() override;
    void Stop() override;
    bool IsPlaying() const override;
    double CurrentTime() const override;
    void SetCurrentTime(double seconds) override;
    double Duration() const override;
    void SetVolume(float volume) override;
    float Volume() const override;

    int SampleRate() const;
    // Frames of one device buffer: what the device asks for at a time.
    int BufferFrames() const { return m_nBufferFrames; }
    // The current time in frames: on a sound server what is heard; on an
    // SDL device those handed to it, up to one device buffer (about 90 ms)
    // ahead of what is heard.
    long long CurrentSample() const;
    // True while the sound goes to a sound server rather than an SDL device.
    bool PlaysThroughServer() const { return m_pServer != nullptr; }
    // Called on the output's thread with each block handed to it
    // (interleaved stereo; after the volume on an SDL device, before it on a
    // server); an empty one removes it.
    using BlockObserver = std::function<void(const int16_t* samples, int frames)>;
    void SetBlockObserver(BlockObserver observer);
    // Blocks the device asked for while playing that were not (wholly)
    // decoded yet, each gone out with silence in place of what was missing;
    // on a sound server, the times it ran out of sound before the end.
    long long Underruns() const;

protected:
    explicit SdlPlayer(std::unique_ptr<Source> source);
    // Opens the output for `length` frames at `rate`, paused at 0, and
    // starts decoding: a stream on the sound server unless SDL_AUDIODRIVER
    // is set or no server answers, else an SDL device; false with a reason
    // in *error (when given).
    bool OpenDevice(long rate, long long length, std::string* error);
    // The same player with neither a device nor a decoding thread: the
    // caller plays the device's part with FillBlock and the decoding
    // thread's with DecodeAhead, one step at a time, on one thread.
    void OpenWithoutDevice(long rate, long long length);
    // What the device's callback does: the next `frames` of output, silence
    // where nothing was decoded.
    void FillBlock(int16_t* out, int frames);
    // One step of the decoding thread: up to `frames` more into the queue,
    // and on to the server where it asked for more than the queue had;
    // false when nothing was added (full, or all decoded).
    bool DecodeAhead(int frames);
    // The same player over `server`, with no decoding thread: the caller
    // plays the server's part with ServeServer and ServerUnderflow and the
    // decoding thread's with DecodeAhead, one step at a time, on one thread.
    void OpenWithServer(long rate, long long length, std::unique_ptr<SoundServer> server);
    // What the server's callbacks do, with its lock held: writes what the
    // server has room for from the queue (silence past the end, so that the
    // server's time runs on until the end is heard, which ends playback),
    // and counts a running out before the end.
    void ServeServer();
    void ServerUnderflow();
    // The server went away: playback ends, and Play answers false from now on.
    void ServerFailed();
    Source* GetSource() const { return m_pSource.get(); }

private:
    static void Fill(void* self, unsigned char* stream, int len);
    // The decoding thread: fills the queue whenever there is room.
    void DecodeLoop();
    // Decodes up to `frames` more into the queue (no more than it has room
    // for); false when nothing was added. Called with m_SourceMutex held.
    bool DecodeMore(int frames);
    // Moves the source to `frame` and decodes the new place's first quarter
    // second aside, then swaps it in for the queue under the device's lock,
    // so that the callback sees either the old place or the new one, never
    // an empty queue. Called with m_SourceMutex held.
    void Restart(long long frame);
    // Hands the server the output it is to play from, and what it has room for.
    void AttachServer(std::unique_ptr<SoundServer> server);
    // Writes up to `frames` of the queue to the server; the count written.
    size_t WriteQueued(size_t frames);
    // What is heard, from the server's latency; the last known place while
    // paused, ended, or while the server does not know it (just after a
    // seek). Called with the server's lock held.
    long long HeardSample() const;
    // The output's lock, which its callbacks run under; nothing without one.
    void LockDevice() const;
    void UnlockDevice() const;
    // Wakes the decoding thread.
    void Wake();

    std::unique_ptr<Source> m_pSource;
    std::unique_ptr<SoundServer> m_pServer;
    uint32_t m_nDevice = 0;
    bool m_bAudioInit = false;
    long m_nRate = 0;
    long long m_nLength = 0;
    int m_nBufferFrames = 0;
    // Written under the device lock (the callback runs under it); read
    // without it, so that a reader held up on a busy machine never holds the
    // device up.
    std::atomic<long long> m_nPosition{0};
    // Guarded by the output's lock.
    float m_fAppliedGain = 1.0f;
    // On a server: the place the frames written since the last flush start
    // from, those frames (silence past the end included), the sound among
    // them, whether all the sound is written, the volume the server has,
    // the place heard last.
    long long m_nSegmentStart = 0;
    long long m_nSegmentWritten = 0;
    long long m_nSegmentSound = 0;
    bool m_bAllWritten = false;
    std::atomic<bool> m_bServerLost{false};
    float m_fServerVolume = 1.0f;
    mutable long long m_nLastHeard = 0;
    bool m_bFreshStart = true;
    BlockObserver m_Observer;
    std::atomic<bool> m_bPlaying{false};
    std::atomic<bool> m_bEnded{false};
    std::atomic<float> m_fVolume{1.0f};
    std::atomic<long long> m_nUnderruns{0};

    // The decode-ahead queue: a ring of interleaved frames with one producer
    // (whoever holds m_SourceMutex) and one consumer (the callback). Both
    // counts only grow, except when Restart sets them back under both locks.
    std::vector<int16_t> m_Queue;
    size_t m_nQueueFrames = 0;
    std::atomic<size_t> m_nWritten{0};
    std::atomic<size_t> m_nRead{0};
    // Set once the source has given all it has from the decode position.
    std::atomic<bool> m_bDecodedAll{false};
    // Where Restart decodes the new place before it replaces the queue.
    std::vector<int16_t> m_Prefill;
    // The source, its decode position and the producer side of the queue.
    std::mutex m_SourceMutex;
    long long m_nDecodePosition = 0;
    // Set when the server asked for more than the queue had.
    std::atomic<bool> m_bOwed{false};
    // Bumped on every change the decoding thread may wait for.
    std::atomic<uint32_t> m_nWakes{0};
    std::atomic<bool> m_bQuit{false};
    std::thread m_Decoder;
};
