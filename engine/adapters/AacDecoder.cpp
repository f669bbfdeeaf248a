/*
 * Wraps one faad2 decoder handle: the constructor opens and configures it, Init hands it an
 * AudioSpecificConfig, and Decode then turns access units into interleaved double samples. Each
 * method that uses the handle or the input checks first for a missing handle or empty input and
 * reports failure instead of calling the library.
 */
#include "engine/adapters/AacDecoder.h"

#include <neaacdec.h>

AacDecoder::AacDecoder() : m_pHandle(NeAACDecOpen())
{
    if (!m_pHandle)
        return;
    NeAACDecConfigurationPtr config = NeAACDecGetCurrentConfiguration(m_pHandle);
    // Double output with down-mixing off; Decode depends on the double format when it reads the
    // output buffer.
    config->outputFormat = FAAD_FMT_DOUBLE;
    config->downMatrix = 0;
    NeAACDecSetConfiguration(m_pHandle, config);
}

AacDecoder::~AacDecoder()
{
    if (m_pHandle)
        NeAACDecClose(m_pHandle);
}

int AacDecoder::Init(const std::vector<uint8_t>& asc, unsigned long* sampleRate, unsigned char* channels)
{
    if (!m_pHandle || asc.empty())
        return -1;
    unsigned long rate = 0;
    unsigned char count = 0;
    // The library takes a non-const buffer, so it gets a copy of the caller's bytes.
    std::vector<uint8_t> copy = asc;
    // The result is a char: read it as signed whatever the platform's char is.
    const int result = static_cast<signed char>(
        NeAACDecInit2(m_pHandle, copy.data(), static_cast<unsigned long>(copy.size()), &rate, &count));
    if (sampleRate)
        *sampleRate = rate;
    if (channels)
        *channels = count;
    return result;
}

bool AacDecoder::SignalsSbr(const std::vector<uint8_t>& asc)
{
    if (asc.empty())
        return false;
    std::vector<uint8_t> copy = asc;
    mp4AudioSpecificConfig config{};
    if (NeAACDecAudioSpecificConfig(copy.data(), static_cast<unsigned long>(copy.size()), &config) != 0)
        return false;
    return config.sbr_present_flag == 1;
}

bool AacDecoder::Decode(const std::vector<uint8_t>& unit, std::vector<double>* samples, int* channels)
{
    if (!m_pHandle || unit.empty())
        return false;
    std::vector<uint8_t> copy = unit;
    NeAACDecFrameInfo info{};
    void* out = NeAACDecDecode(m_pHandle, &info, copy.data(), static_cast<unsigned long>(copy.size()));
    if (info.error != 0)
        return false;
    if (channels)
        *channels = info.channels;
    if (out && samples) {
        const double* d = static_cast<const double*>(out);
        // info.samples counts values over all channels, so a stereo frame of 1024 samples appends
        // 2048 doubles.
        samples->insert(samples->end(), d, d + info.samples);
    }
    return true;
}
