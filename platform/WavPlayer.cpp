/*
 * Plays a WAV source's data chunk by handing a Reader to PcmTransport, which asks it for frames by
 * absolute position. Open checks the source's PCM layout and duplicates its descriptor into the
 * Reader. It then derives the frame size and frame count, and opens the output at the file's rate.
 * Reader::Render reads the bytes of the requested frames with pread from the data offset, and
 * turns whole frames into interleaved 16-bit stereo through ToStereo16. ToStereo16 converts each
 * channel sample with Sample16. Because every read names its own offset, the Reader keeps no file
 * position, and Seek has nothing to move.
 */
#include "platform/WavPlayer.h"

#include "engine/PcmSample.h"

#include <fcntl.h>
#include <unistd.h>

#include <algorithm>
#include <cerrno>
#include <cstdint>
#include <cstring>
#include <vector>

namespace {

// error may be null, and then the text is dropped.
void SetError(std::string* error, const std::string& text)
{
    if (error)
        *error = text;
}

// One sample as the top 16 bits of a 32-bit one, as the WAV range copy
// converts it; 0 for a width no WAV source has.
int16_t Sample16(const uint8_t* s, int width, bool isFloat)
{
    // ConvertPcmSample writes the sample at two bytes wide into out; a failed conversion gives
    // silence rather than stale bytes.
    uint8_t out[2];
    if (!ConvertPcmSample(s, width, isFloat, out, 2))
        return 0;
    // out[0] is the low byte and out[1] the high byte, so {0x34, 0x12} gives 0x1234.
    return static_cast<int16_t>(out[0] | (out[1] << 8));
}

} // namespace

// The data chunk's frames, read for the decode-ahead queue.
class WavPlayer::Reader : public PcmTransport::Source {
public:
    // A duplicate owned by this Reader and closed with it; -1 while none is held.
    int fd = -1;
    PlaybackSource::Pcm layout;
    long long length = 0; // frames of the data chunk
    // Bytes per interleaved frame, channels times sample width; for example, 6 for 24-bit stereo.
    int frameSize = 0;

    ~Reader() override
    {
        if (fd >= 0)
            ::close(fd);
    }

    // Clamps the request to what is left of the data chunk. With length 1000, position 990 and
    // frames 64, left is 10 and 10 frames are read. A position at or past the end returns 0.
    int Render(long long position, int16_t* out, int frames) override
    {
        const long long left = std::max<long long>(0, length - position);
        const int n = static_cast<int>(std::min<long long>(frames, left));
        if (n <= 0)
            return 0;
        const size_t bytes = static_cast<size_t>(n) * static_cast<size_t>(frameSize);
        // The buffer only grows, so later calls of the same size or smaller reuse it without
        // allocating.
        if (m_Block.size() < bytes)
            m_Block.resize(bytes);
        // The byte offset is computed in 64 bits, so that large positions in long files do not
        // overflow int.
        const uint64_t at = layout.m_nDataOffset + static_cast<uint64_t>(position) * static_cast<uint64_t>(frameSize);
        size_t got = 0;
        // pread may return fewer bytes than asked. The loop retries after a signal and stops on an
        // error or at end of file, keeping what it got.
        while (got < bytes) {
            const ssize_t r = ::pread(fd, m_Block.data() + got, bytes - got, static_cast<off_t>(at + got));
            if (r < 0 && errno == EINTR)
                continue;
            if (r <= 0)
                break;
            got += static_cast<size_t>(r);
        }
        // A trailing partial frame is dropped, so a file shorter than its header claims yields
        // fewer frames than asked, not garbage.
        const int whole = static_cast<int>(got / static_cast<size_t>(frameSize));
        WavPlayer::ToStereo16(m_Block.data(), whole, layout.m_nChannels, layout.m_nSampleBytes, layout.m_bFloat, out);
        return whole;
    }

    // Reads are positional, so any frame is reachable as it is.
    long long Seek(long long frame) override { return frame; }

private:
    std::vector<uint8_t> m_Block;
};

std::unique_ptr<WavPlayer> WavPlayer::Open(const PlaybackSource& source, std::string* error)
{
    const PlaybackSource::Pcm& pcm = source.m_Pcm;
    // A PCM kind with an open descriptor is required; anything else is refused before any resource
    // is taken.
    if (source.m_nKind != PlayerKind::kPcm || source.m_nDescriptor < 0) {
        SetError(error, "not a WAV file that can be read");
        return nullptr;
    }
    // Integer widths of 1 to 4 bytes are accepted, and float only at 4 bytes.
    if (pcm.m_nSampleBytes < 1 || pcm.m_nSampleBytes > 4 || (pcm.m_bFloat && pcm.m_nSampleBytes != 4)) {
        SetError(error, "unsupported sample width");
        return nullptr;
    }
    if (pcm.m_nChannels < 1 || pcm.m_nSampleRate < 1) {
        SetError(error, "not a WAV file that can be read");
        return nullptr;
    }
    auto reader = std::make_unique<Reader>();
    // The duplicate carries close-on-exec and leaves the caller's descriptor untouched. If a later
    // step fails, the Reader's destructor closes the duplicate.
    reader->fd = ::fcntl(source.m_nDescriptor, F_DUPFD_CLOEXEC, 0);
    if (reader->fd < 0) {
        SetError(error, std::strerror(errno));
        return nullptr;
    }
    reader->layout = pcm;
    reader->frameSize = pcm.m_nChannels * pcm.m_nSampleBytes;
    // A trailing partial frame is not counted: 1003 bytes of 16-bit stereo (frame size 4) give 250
    // frames.
    reader->length = static_cast<long long>(pcm.m_nDataBytes / static_cast<uint64_t>(reader->frameSize));
    // Rate and length are copied out before the Reader is moved into the player.
    const long rate = pcm.m_nSampleRate;
    const long long length = reader->length;
    std::unique_ptr<WavPlayer> player(new WavPlayer(std::move(reader)));
    // When the output cannot open, null is returned and the player is destroyed on return.
    if (!player->OpenDevice(rate, length, error))
        return nullptr;
    return player;
}

void WavPlayer::ToStereo16(const unsigned char* frames, int count, int channels, int width, bool isFloat, short* out)
{
    const size_t frameSize = static_cast<size_t>(channels) * static_cast<size_t>(width);
    // Offset of the right channel: channel 1 when there is one, otherwise channel 0 again, so mono
    // plays on both sides. Channels past 1 are skipped.
    const int right = channels > 1 ? 1 : 0;
    for (int i = 0; i < count; ++i) {
        const uint8_t* frame = frames + static_cast<size_t>(i) * frameSize;
        // Output is interleaved with kChannels samples per frame. A 3-channel frame c0 c1 c2
        // becomes left c0 and right c1.
        out[i * kChannels] = Sample16(frame, width, isFloat);
        out[i * kChannels + 1] = Sample16(frame + right * width, width, isFloat);
    }
}

WavPlayer::WavPlayer(std::unique_ptr<Reader> reader) : PcmTransport(std::move(reader)) {}
