#pragma once

#include "platform/PlatformPlayer.h"

#include <cstdint>
#include <functional>
#include <memory>
#include <string>
#include <vector>

// Plays an MP3 file: libmpg123 decodes it inside the callback of an SDL2 audio
// device. Seeks are exact to the sample on the same frame time line as the
// waveform (no encoder delay is trimmed): libmpg123 is given the byte offset
// of every frame, from the caller's frame table or from a scan of the whole
// file when it opens. The current time counts the samples handed to the
// device, which runs up to one device buffer (about 46 ms) ahead of what is
// heard. The device stays open, paused or playing, as long as the player lives.
class Mp3Player : public PlatformPlayer {
public:
    // Opens the file and the sound device, paused at 0. Null, with a reason in
    // *error (when given), for a file that does not decode as MPEG audio or when
    // no sound device opens; both answer at once rather than wait for a device.
    // `frameOffsets` lists the byte offset of each audio frame header in file
    // order (the VBR header frame left out); a table that does not fit the
    // file, or none, makes the player scan the file instead.
    static std::unique_ptr<Mp3Player> Open(const std::string& path,
                                           const std::vector<uint32_t>& frameOffsets,
                                           std::string* error);
    static std::unique_ptr<Mp3Player> Open(const std::string& path, std::string* error);

    ~Mp3Player() override;
    Mp3Player(const Mp3Player&) = delete;
    Mp3Player& operator=(const Mp3Player&) = delete;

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
    // The current time in samples.
    long long CurrentSample() const;
    // Bytes the decoder has read from the file so far.
    long long BytesRead() const;
    // Called on the device's thread with each block handed to the device
    // (interleaved stereo, after the volume); an empty one removes it.
    using BlockObserver = std::function<void(const int16_t* samples, int frames)>;
    void SetBlockObserver(BlockObserver observer);

private:
    struct State;

    explicit Mp3Player(std::unique_ptr<State> state);
    // The device's callback: decodes the next len bytes into stream.
    static void Fill(void* state, unsigned char* stream, int len);

    std::unique_ptr<State> m_pState;
};
