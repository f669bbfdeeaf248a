#pragma once

#include <cstddef>
#include <functional>
#include <memory>
#include <vector>

struct mpg123_handle_struct;

// One MP3 decoder instance in feed mode: the caller reads frame bytes itself
// and hands them over. Output is unsigned 8-bit mono (the left channel of a
// stereo stream), 128 for zero, with no resampling and no gapless trimming,
// so every Layer III frame yields its full 1152 (MPEG-1) or 576 (MPEG-2 and
// 2.5) samples.
//
// Quarter rate, which the library does not offer, keeps of every block of 32
// samples (counted from the first sample of each frame) the samples at
// positions 0, 2, ..., 14: 288 or 144 bytes a frame, with exactly the values
// full rate has there.
//
// An instance is used by one thread at a time and is not locked.
struct DecoderOps {
public:
    // Result codes of Decode; those of the decoding library.
    static constexpr int kOk = 0;
    static constexpr int kError = -1;
    static constexpr int kNeedMore = -10;
    static constexpr int kNewFormat = -11;

    // An instance without a handle: what creation yields when the library
    // cannot make one. Every operation on it fails harmlessly.
    DecoderOps();
    ~DecoderOps();
    DecoderOps(const DecoderOps&) = delete;
    DecoderOps& operator=(const DecoderOps&) = delete;

    bool HasHandle() const { return m_Handle != nullptr; }

    // Opens the handle for fed input and resets every piece of decoder state
    // (bit reservoir, synthesis history, buffered output, quarter-rate phase).
    // The quarter-rate switch keeps its value.
    int OpenFeed();

    // Feeds inSize bytes (none when in is null) and takes up to outSize bytes
    // of output; *done is the number of bytes delivered. Goes on decoding
    // further frames until out is full or the input is used up. At quarter
    // rate the count is exact when out has room for at least one frame's
    // full-rate output (1152 bytes).
    int Decode(const unsigned char* in, size_t inSize, unsigned char* out, size_t outSize, size_t* done);

    // Non-zero switches quarter-rate output on, 0 off. Off for a new instance.
    void SetQuarterRate(int on);
    int GetQuarterRate() const { return m_nQuarterRate; }

private:
    friend DecoderOps* CreateLibraryDecoderOps();

    struct HandleDeleter {
        void operator()(mpg123_handle_struct* handle) const;
    };

    std::unique_ptr<mpg123_handle_struct, HandleDeleter> m_Handle;
    int m_nQuarterRate = 0;
    // Position inside the current 32-sample block of the full-rate output.
    int m_nPhase = 0;
    std::vector<unsigned char> m_Scratch;
};

// A decoder instance of the decoding library: null when the library cannot be
// initialised; an instance without a handle when it cannot make a handle.
DecoderOps* CreateLibraryDecoderOps();

// Makes an instance through the installed factory (by default
// CreateLibraryDecoderOps). Every instance of the engine is made here.
DecoderOps* CreateDecoderOps();
// Frees an instance and its handle; null is ignored.
void FreeDecoderOps(DecoderOps* ops);

using DecoderFactory = std::function<DecoderOps*()>;
// Replaces the factory behind CreateDecoderOps (an empty one restores the
// library's); returns the previous one. Lets tests make creation fail.
DecoderFactory SetDecoderFactory(DecoderFactory factory);

// The process-wide instance that every MP3 controller shares, counted by use.
// Acquire makes it when there is none and shows "Unable to initialize the
// decoder." whenever there is still none or it has no handle; the count grows
// in every case. Release frees it when the last user goes. Main thread only.
DecoderOps* AcquireSharedDecoder();
void ReleaseSharedDecoder();
DecoderOps* GetSharedDecoder();
int GetSharedDecoderUseCount();
