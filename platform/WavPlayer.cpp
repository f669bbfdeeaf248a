#include "platform/WavPlayer.h"

#include "engine/StringConv.h"
#include "engine/formats/wav/WavParser.h"
#include "platform/SdlOutput.h"

#include <algorithm>
#include <cstdint>
#include <vector>

using namespace SdlOutput;

// The data chunk's frames, read for the decode-ahead queue.
class WavPlayer::Reader : public SdlPlayer::Source {
public:
    WavParser parser;
    long long length = 0; // frames of the data chunk
    int frameSize = 0;
    int width = 0;
    int channels = 0;
    bool isFloat = false;

    int Render(long long position, int16_t* out, int frames) override
    {
        const long long left = std::max<long long>(0, length - position);
        const int n = static_cast<int>(std::min<long long>(frames, left));
        if (n <= 0)
            return 0;
        const size_t bytes = static_cast<size_t>(n) * static_cast<size_t>(frameSize);
        if (m_Block.size() < bytes)
            m_Block.resize(bytes);
        const uint64_t at = parser.GetFileInfo()->m_nDataOffset + static_cast<uint64_t>(position) * frameSize;
        const size_t got = parser.ReadAt(m_Block.data(), bytes, at);
        const int whole = static_cast<int>(got / static_cast<size_t>(frameSize));
        WavPlayer::ToStereo16(m_Block.data(), whole, channels, width, isFloat, out);
        return whole;
    }

    long long Seek(long long frame) override { return frame; }

private:
    std::vector<uint8_t> m_Block;
};

std::unique_ptr<WavPlayer> WavPlayer::Open(const std::string& path, std::string* error)
{
    if (path.empty()) {
        SetError(error, "no file");
        return nullptr;
    }
    auto reader = std::make_unique<Reader>();
    if (!reader->parser.OpenHeader(Utf8ToWString(path))) {
        SetError(error, "not a WAV file that can be read");
        return nullptr;
    }
    const FileInfoStruct* info = reader->parser.GetFileInfo();
    reader->frameSize = reader->parser.FrameSize();
    reader->width = info->m_nBitsPerSample / 8;
    reader->channels = info->m_nChannels;
    reader->isFloat = reader->parser.IsFloat();
    if (reader->width < 1 || reader->width > 4) {
        SetError(error, "unsupported sample width");
        return nullptr;
    }
    reader->length = static_cast<long long>(WavParser::AudioBytes(*info) / static_cast<uint64_t>(reader->frameSize));
    const long rate = info->m_nSampleRate;
    const long long length = reader->length;
    std::unique_ptr<WavPlayer> player(new WavPlayer(std::move(reader)));
    if (!player->OpenDevice(rate, length, error))
        return nullptr;
    return player;
}

void WavPlayer::ToStereo16(const unsigned char* frames, int count, int channels, int width, bool isFloat, short* out)
{
    const size_t frameSize = static_cast<size_t>(channels) * static_cast<size_t>(width);
    const int right = channels > 1 ? 1 : 0;
    for (int i = 0; i < count; ++i) {
        const uint8_t* frame = frames + static_cast<size_t>(i) * frameSize;
        for (int c = 0; c < kChannels; ++c) {
            uint8_t s[2] = {0, 0};
            WavParser::ConvertSample(frame + (c == 0 ? 0 : right) * width, width, isFloat, s, 2);
            out[i * kChannels + c] = static_cast<int16_t>(s[0] | (s[1] << 8));
        }
    }
}

WavPlayer::WavPlayer(std::unique_ptr<Reader> reader) : SdlPlayer(std::move(reader)) {}
