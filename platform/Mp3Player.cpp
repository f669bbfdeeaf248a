#include "platform/Mp3Player.h"

#include <mpg123.h>

#include <fcntl.h>
#include <sys/stat.h>
#include <unistd.h>

#include <algorithm>
#include <atomic>
#include <cerrno>
#include <cstdint>
#include <cstring>

namespace {

void SetError(std::string* error, const std::string& text)
{
    if (error)
        *error = text;
}

struct HandleDeleter {
    void operator()(mpg123_handle* h) const { mpg123_delete(h); }
};
using HandlePtr = std::unique_ptr<mpg123_handle, HandleDeleter>;

// The file as libmpg123 reads it, counting what it reads. It reads by
// position, with an offset of its own: the descriptor may share its file
// offset with the one it was duplicated from.
struct FileReader {
    int fd = -1;
    off_t offset = 0;
    off_t size = 0;
    std::atomic<long long> bytesRead{0};

    ~FileReader()
    {
        if (fd >= 0)
            ::close(fd);
    }

    static ssize_t Read(void* self, void* buffer, size_t count)
    {
        auto* reader = static_cast<FileReader*>(self);
        ssize_t n;
        do {
            n = ::pread(reader->fd, buffer, count, reader->offset);
        } while (n < 0 && errno == EINTR);
        if (n > 0) {
            reader->offset += n;
            reader->bytesRead += n;
        }
        return n;
    }

    static off_t Seek(void* self, off_t offset, int whence)
    {
        auto* reader = static_cast<FileReader*>(self);
        off_t base = 0;
        switch (whence) {
        case SEEK_SET: break;
        case SEEK_CUR: base = reader->offset; break;
        case SEEK_END: base = reader->size; break;
        default: errno = EINVAL; return -1;
        }
        if (offset < -base) {
            errno = EINVAL;
            return -1;
        }
        reader->offset = base + offset;
        return reader->offset;
    }
};

// A frame table fits a file when its offsets rise strictly and lie inside it.
bool FitsFile(const std::vector<uint32_t>& offsets, long long fileSize)
{
    if (offsets.empty() || static_cast<long long>(offsets.back()) >= fileSize)
        return false;
    return std::adjacent_find(offsets.begin(), offsets.end(), [](uint32_t a, uint32_t b) { return b <= a; })
           == offsets.end();
}

} // namespace

// libmpg123 decoding the file for the player's decode-ahead queue.
class Mp3Player::Decoder : public PcmTransport::Source {
public:
    // Declared before the handle, which reads through it until it is deleted.
    FileReader reader;
    HandlePtr handle;

    int Render(long long, int16_t* out, int frames) override
    {
        unsigned char* bytes = reinterpret_cast<unsigned char*>(out);
        const size_t want = static_cast<size_t>(frames) * kFrameBytes;
        size_t got = 0;
        int idle = 0;
        while (got < want) {
            size_t done = 0;
            const int r = mpg123_read(handle.get(), bytes + got, want - got, &done);
            got += done;
            if (r == MPG123_DONE || (r != MPG123_OK && r != MPG123_NEW_FORMAT))
                break;
            // A read that makes no progress twice over means the stream is stuck.
            idle = done == 0 ? idle + 1 : 0;
            if (idle > 2)
                break;
        }
        return static_cast<int>(got / kFrameBytes);
    }

    long long Seek(long long sample) override
    {
        // libmpg123 keeps its synthesis state and bit reservoir across a
        // seek (and decodes on, rather than seeks, to a frame just ahead), so
        // the first frames after one would depend on where the decoder stood,
        // by a sample value here and there. Reopened, with its frame index
        // given back, the stream makes every seek to a place sound the same.
        mpg123_handle* h = handle.get();
        reader.offset = 0;
        long rate = 0;
        int channels = 0;
        int encoding = 0;
        if (!index.empty() && mpg123_open_handle(h, &reader) == MPG123_OK
            && mpg123_getformat(h, &rate, &channels, &encoding) == MPG123_OK)
            mpg123_set_index(h, index.data(), indexStep, index.size());
        const off_t at = mpg123_seek(h, static_cast<off_t>(sample), SEEK_SET);
        return at >= 0 ? static_cast<long long>(at) : sample;
    }

    // Keeps the frame index the open gave, for the reopen of every seek.
    void KeepIndex()
    {
        off_t* offsets = nullptr;
        off_t step = 0;
        size_t fill = 0;
        if (mpg123_index(handle.get(), &offsets, &step, &fill) == MPG123_OK && offsets && fill > 0) {
            index.assign(offsets, offsets + fill);
            indexStep = step;
        }
    }

    std::vector<off_t> index;
    off_t indexStep = 1;
};

std::unique_ptr<Mp3Player> Mp3Player::Open(const std::string& path, std::string* error)
{
    return Open(path, {}, error);
}

std::unique_ptr<Mp3Player> Mp3Player::Open(const std::string& path, const std::vector<uint32_t>& frameOffsets,
                                           std::string* error)
{
    if (path.empty()) {
        SetError(error, "no file");
        return nullptr;
    }
    const int fd = ::open(path.c_str(), O_RDONLY | O_CLOEXEC);
    if (fd < 0) {
        SetError(error, std::strerror(errno));
        return nullptr;
    }
    return OpenOwned(fd, frameOffsets, error);
}

std::unique_ptr<Mp3Player> Mp3Player::OpenDescriptor(int descriptor, const std::vector<uint32_t>& frameOffsets,
                                                     std::string* error)
{
    const int fd = descriptor < 0 ? -1 : ::fcntl(descriptor, F_DUPFD_CLOEXEC, 0);
    if (fd < 0) {
        SetError(error, descriptor < 0 ? "no file" : std::strerror(errno));
        return nullptr;
    }
    return OpenOwned(fd, frameOffsets, error);
}

std::unique_ptr<Mp3Player> Mp3Player::OpenOwned(int fd, const std::vector<uint32_t>& frameOffsets, std::string* error)
{
    auto decoder = std::make_unique<Decoder>();
    decoder->reader.fd = fd;
    struct stat info {};
    if (::fstat(decoder->reader.fd, &info) != 0) {
        SetError(error, std::strerror(errno));
        return nullptr;
    }
    if (!S_ISREG(info.st_mode)) {
        SetError(error, "not a file");
        return nullptr;
    }
    decoder->reader.size = info.st_size;

    int err = MPG123_OK;
    decoder->handle.reset(mpg123_new(nullptr, &err));
    mpg123_handle* h = decoder->handle.get();
    if (!h) {
        SetError(error, mpg123_plain_strerror(err));
        return nullptr;
    }
    // Quiet: the library would print resync notes for damaged frames.
    // No gapless trimming: sample 0 is the first sample of the first audio
    // frame, which is where the waveform's time line starts too.
    mpg123_param(h, MPG123_ADD_FLAGS, MPG123_QUIET | MPG123_FORCE_STEREO, 0);
    mpg123_param(h, MPG123_REMOVE_FLAGS, MPG123_GAPLESS, 0);
    mpg123_format_none(h);
    const long* rates = nullptr;
    size_t rateCount = 0;
    mpg123_rates(&rates, &rateCount);
    for (size_t i = 0; i < rateCount; ++i)
        mpg123_format(h, rates[i], MPG123_STEREO, MPG123_ENC_SIGNED_16);

    // The reader belongs to the decoder; libmpg123 only borrows it.
    if (mpg123_replace_reader_handle(h, &FileReader::Read, &FileReader::Seek, nullptr) != MPG123_OK
        || mpg123_open_handle(h, &decoder->reader) != MPG123_OK) {
        SetError(error, mpg123_strerror(h));
        return nullptr;
    }
    // mpg123_open accepts any file; only the format shows whether it holds
    // audio. Reading it decodes the first frame's header.
    long rate = 0;
    int channels = 0;
    int encoding = 0;
    if (mpg123_getformat(h, &rate, &channels, &encoding) != MPG123_OK || rate <= 0 || channels != kChannels
        || encoding != MPG123_ENC_SIGNED_16) {
        SetError(error, "not an MPEG audio file");
        return nullptr;
    }
    // libmpg123 numbers the frames as the scanner does (a VBR header frame
    // is not one); a table whose first frame is not where libmpg123 found
    // its own would make every seek land on the wrong frame.
    long long length = 0; // samples
    const bool useTable = FitsFile(frameOffsets, static_cast<long long>(info.st_size))
                          && mpg123_framepos(h) == static_cast<off_t>(frameOffsets.front());
    if (useTable) {
        std::vector<off_t> index(frameOffsets.begin(), frameOffsets.end());
        const int spf = mpg123_spf(h);
        if (spf <= 0 || mpg123_set_index(h, index.data(), 1, index.size()) != MPG123_OK) {
            SetError(error, mpg123_strerror(h));
            return nullptr;
        }
        length = static_cast<long long>(spf) * static_cast<long long>(index.size());
    } else {
        // The full scan gives the exact length and the frame index that makes
        // every later seek exact, VBR files included.
        if (mpg123_scan(h) != MPG123_OK) {
            SetError(error, mpg123_strerror(h));
            return nullptr;
        }
        length = std::max<long long>(0, static_cast<long long>(mpg123_length(h)));
    }
    decoder->KeepIndex();
    std::unique_ptr<Mp3Player> player(new Mp3Player(std::move(decoder)));
    if (!player->OpenDevice(rate, length, error))
        return nullptr;
    return player;
}

Mp3Player::Mp3Player(std::unique_ptr<Decoder> decoder) : PcmTransport(std::move(decoder)) {}

long long Mp3Player::BytesRead() const
{
    return static_cast<const Decoder*>(GetSource())->reader.bytesRead;
}
