#pragma once

#include <cstdint>
#include <vector>

// An AAC decoder over faad2, set up from a track's AudioSpecificConfig:
// double samples, no down-mixing. The AAC gain uses it to refuse streams
// the decoder cannot take; tests decode with it.
class AacDecoder {
public:
    AacDecoder();
    ~AacDecoder();
    AacDecoder(const AacDecoder&) = delete;
    AacDecoder& operator=(const AacDecoder&) = delete;

    // NeAACDecInit2's result, negative when the configuration is refused
    // (also for an empty one). faad reports mono as two channels.
    int Init(const std::vector<uint8_t>& asc, unsigned long* sampleRate = nullptr, unsigned char* channels = nullptr);
    // True when NeAACDecAudioSpecificConfig reads the configuration and
    // finds SBR signalled explicitly; a configuration it cannot read is not.
    static bool SignalsSbr(const std::vector<uint8_t>& asc);
    // Decodes one access unit, appending interleaved samples in -1..1.
    // False on a decoder error.
    bool Decode(const std::vector<uint8_t>& unit, std::vector<double>* samples, int* channels = nullptr);

private:
    void* m_pHandle = nullptr;
};
