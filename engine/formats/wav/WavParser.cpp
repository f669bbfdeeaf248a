/*
 * Reads a WAV source through one descriptor that it owns. TakeSource records the descriptor's
 * identity, checks it against the path and parses the header; OpenDescriptor adds the peaks when
 * asked. Reads go through the descriptor at explicit positions. Static helpers turn header facts
 * into whole frames and millisecond times into frame numbers.
 */
#include "engine/formats/wav/WavParser.h"

#include "engine/Bytes.h"
#include "engine/FileCopy.h"
#include "engine/IProgress.h"
#include "engine/StringConv.h"

#include <sys/stat.h>
#include <unistd.h>

#include <algorithm>
#include <bit>
#include <cerrno>
#include <limits>
#include <vector>

float WavParser::ReadFloat(const uint8_t* bytes)
{
    return std::bit_cast<float>(ReadLE32(bytes));
}

size_t WavParser::BlockFrames(size_t wanted, int frameSize)
{
    // At least one frame per block, even when a single frame exceeds the block limit.
    const size_t limit = kMaxBlockBytes / static_cast<size_t>(frameSize);
    return std::max<size_t>(1, std::min(wanted, limit));
}

WavParser::WavParser()
{
    m_Info.m_nType = FT_WAV;
}

WavParser::~WavParser()
{
    Close();
}

int WavParser::FrameSize(const FileInfoStruct& info)
{
    return static_cast<int>(info.m_nChannels) * info.m_nBitsPerSample / 8;
}

uint64_t WavParser::AudioBytes(const FileInfoStruct& info)
{
    const int frame = FrameSize(info);
    const int64_t size = static_cast<int64_t>(info.m_nSize);
    if (frame <= 0 || size < 0 || info.m_nDataOffset >= static_cast<uint64_t>(size))
        return 0;
    // The stated data size is clipped to what the file holds past the data offset, then rounded
    // down to whole frames. For example, 956 bytes with 6-byte frames give 954.
    const uint64_t bytes = std::min<uint64_t>(info.m_nDataSize, static_cast<uint64_t>(size) - info.m_nDataOffset);
    return bytes - bytes % static_cast<uint64_t>(frame);
}

int64_t WavParser::FrameAtMs(int64_t ms, int rate)
{
    if (ms <= 0 || rate <= 0)
        return 0;
    // Rounds down; for example, 1 ms at 11025 Hz is frame 11 and 2 ms is frame 22.
    return ms * rate / 1000;
}

int64_t WavParser::FrameCount(int64_t startMs, int64_t lengthMs, int rate)
{
    if (lengthMs <= 0)
        return 0;
    // A difference of rounded positions, so back-to-back ranges tile the frames with no gap or
    // overlap.
    return FrameAtMs(startMs + lengthMs, rate) - FrameAtMs(startMs, rate);
}

bool WavParser::OpenDescriptor(int fd, const std::wstring& path, bool preDecode, IProgress* progress)
{
    if (progress)
        progress->SetProgress(progress->GetProgress() / 100 * 100 + 100, true);
    if (!TakeSource(fd, path))
        return false;
    // The header's facts alone, for callers that read no peaks (a gain).
    if (!preDecode) {
        // Without peaks, the source is kept only when its data holds at least one whole frame.
        if (AudioBytes(m_Info) > 0)
            return true;
        Close();
        return false;
    }
    if (!BuildPeaks()) {
        Close();
        return false;
    }
    return true;
}

bool WavParser::OpenHeader(const std::wstring& path)
{
    return TakeSource(OpenSourceFile(path), path);
}

bool WavParser::TakeSource(int fd, const std::wstring& path)
{
    Close();
    m_Peaks.clear();
    m_nMinLevel = m_nMaxLevel = -1;
    if (fd < 0)
        return false;
    // What the descriptor shows is the identity checked before every later
    // read, and every read goes through it: the path may name another file
    // by now.
    m_nFd = fd;
    // From here on, each failure closes the descriptor, so a non-negative fd passed in is either
    // kept or closed.
    struct stat st {};
    if (!m_Identity.Record(m_nFd) || !m_Identity.IsAt(path) || ::fstat(m_nFd, &st) != 0) {
        Close();
        return false;
    }
    m_Info.m_nSize = static_cast<int64_t>(st.st_size);
    m_Info.m_sPath = path;
    m_Info.m_sName = FromPath(ToPath(path).filename());
    m_Info.m_nType = FT_WAV;
    if (!ParseHeader()) {
        Close();
        return false;
    }
    return true;
}

void WavParser::Close()
{
    if (m_nFd >= 0)
        ::close(m_nFd);
    m_nFd = -1;
    m_Identity.Clear();
}

SourceIdentity::State WavParser::GetSourceState()
{
    return m_Identity.Check(m_nFd, m_Info.m_sPath);
}

bool WavParser::FollowReplacement(const SourceIdentity& read, int fd)
{
    SourceIdentity next;
    // A negative result leaves the current descriptor and identity as they were. Only on success
    // is the old descriptor closed and replaced.
    const int copy = m_Identity.FollowDescriptor(m_nFd, m_Info.m_sPath, read, fd, &next);
    if (copy < 0)
        return false;
    ::close(m_nFd);
    m_nFd = copy;
    m_Identity = next;
    return true;
}

bool WavParser::Refresh()
{
    return false;
}

void WavParser::SetTemporary(bool temporary)
{
    m_Info.m_bTemporary = temporary;
}

bool WavParser::SaveTags()
{
    return true;
}

size_t WavParser::ReadAt(uint8_t* bytes, size_t count, uint64_t position)
{
    if (m_nFd < 0 || !bytes || count == 0 || position > static_cast<uint64_t>(std::numeric_limits<off_t>::max()))
        return 0;
    size_t got = 0;
    // Repeats pread until the count is met, retrying interrupted calls. End of file or an error
    // ends the loop, and the short count returned tells the caller.
    while (got < count) {
        const ssize_t n = ::pread(m_nFd, bytes + got, count - got, static_cast<off_t>(position + got));
        if (n < 0 && errno == EINTR)
            continue;
        if (n <= 0)
            break;
        got += static_cast<size_t>(n);
    }
    return got;
}

bool WavParser::WriteHeader(std::ostream& out, uint32_t dataSize)
{
    if (m_nFd < 0 || m_Info.m_nDataOffset < 4)
        return false;
    // Copies the source header up to the data chunk's size field, then writes dataSize in its
    // place. For example, a plain 44-byte header copies 40 bytes, then the 4 new ones.
    std::vector<uint8_t> head(static_cast<size_t>(m_Info.m_nDataOffset - 4));
    if (ReadAt(head.data(), head.size(), 0) != head.size())
        return false;
    uint8_t size[4];
    WriteLE32(size, dataSize);
    out.write(reinterpret_cast<const char*>(head.data()), static_cast<std::streamsize>(head.size()));
    out.write(reinterpret_cast<const char*>(size), 4);
    return static_cast<bool>(out);
}
