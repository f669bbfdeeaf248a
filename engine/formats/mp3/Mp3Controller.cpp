/*
 * Opens an MP3 source through a descriptor, describes it in m_Info, and copies a millisecond range
 * of its frames to an output. OpenDescriptor records the descriptor's identity and attaches the
 * stream. ReadInfo then reads the first header through the version and channel-mode tables,
 * derives the frame duration, scans every frame and reads the tags; the identity is checked again
 * at the end. WriteRange turns milliseconds into a frame span and builds a JoinFrame for its first
 * frame, so the output decodes without earlier frames. WriteFrames writes that frame and copies
 * the rest by kernel copy or in blocks. Most methods hold the recursive mutex over the shared
 * descriptor, stream, scanner and m_Info.
 */
#include "engine/formats/mp3/Mp3Controller.h"

#include "engine/AudioFragment.h"
#include "engine/FileCopy.h"
#include "engine/IProgress.h"
#include "engine/StringConv.h"
#include "engine/TempFile.h"
#include "engine/adapters/Id3File.h"
#include "engine/adapters/Id3TagMapper.h"

#include "engine/Bytes.h"
#include "engine/KernelCopy.h"
#include "engine/formats/mp3/JoinFrame.h"

#include <boost/filesystem/operations.hpp>

#include <fcntl.h>
#include <sys/stat.h>
#include <unistd.h>

#include <algorithm>
#include <array>
#include <cmath>
#include <cstring>
#include <vector>

// Opening, the source's facts, tags and the range copy. Frame gathering is
// in Mp3Controller_Frames.cpp, decoding and waveform points in
// Mp3Controller_Waveform.cpp.

namespace {

// Layer III at MPEG-2 and 2.5 has one granule per frame, hence 576. The 0 for other layers is
// never divided by, because ReadInfo rejects layers outside 1 to 3 first.
int SamplesPerFrame(bool lsf, int layer)
{
    switch (layer) {
    case 1: return 384;
    case 2: return 1152;
    case 3: return lsf ? 576 : 1152;
    default: return 0;
    }
}

// Emphasis value 2 is reserved in the header, so it falls through to "Unknown" like any value out
// of range.
const wchar_t* EmphasisText(int emphasis)
{
    switch (emphasis) {
    case 0: return L"None";
    case 1: return L"50/15 Microseconds";
    case 3: return L"CCIT j.17";
    default: return L"Unknown";
    }
}

// Facts by the first header's version id.
struct VersionRow {
    // The null text marks the reserved version id, which ReadInfo rejects.
    const wchar_t* m_sText; // null: no version
    int m_nVersion;
    bool m_bLsf;
};
// Indexed directly by the header's two-bit version id, so the row order must match the id values.
constexpr std::array<VersionRow, 4> kVersions = {{
    {nullptr, 0, false}, // 0: reserved
    {L"2.5", 25, true},  // 1: MPEG-2.5
    {L"2", 2, true},     // 2: MPEG-2
    {L"1", 1, false},    // 3: MPEG-1
}};

// Facts by the first header's channel mode.
struct ChannelModeRow {
    const wchar_t* m_sText;
    int m_nChannels;
};
// Indexed directly by the header's two-bit channel mode, so the row order must match the mode
// values.
constexpr std::array<ChannelModeRow, 4> kChannelModes = {{
    {L"Stereo", 2},       // 0
    {L"Join Stereo", 2},  // 1: joint stereo
    {L"Dual Channel", 2}, // 2
    {L"Mono", 1},         // 3
}};

} // namespace

// The type is set before anything is opened, so m_Info reports MP3 even when no source is ever
// read.
Mp3Controller::Mp3Controller()
{
    m_Info.m_nType = FT_MP3;
    AcquireDecoder();
    SetupTagTempFolder();
}

Mp3Controller::~Mp3Controller()
{
    CloseSource();
    ReleaseDecoder();
}

// The stream is detached before the descriptor is closed, so it never holds a closed descriptor.
// Resetting m_nFd to -1 makes repeated calls harmless.
void Mp3Controller::CloseSource()
{
    m_Stream.Detach();
    if (m_nFd >= 0)
        ::close(m_nFd);
    m_nFd = -1;
    m_Identity.Clear();
}

// The descriptor is owned from here on: every failure path closes it through CloseSource,
// including the early return for a negative fd.
bool Mp3Controller::OpenDescriptor(int fd, const std::wstring& path, bool preDecode, IProgress* progress)
{
    std::lock_guard<std::recursive_mutex> lock(m_Mutex);
    CloseSource();
    if (fd < 0)
        return false;
    // What the descriptor shows is the identity checked before every later
    // read; every read of the source goes through it.
    m_nFd = fd;
    if (!m_Identity.Record(m_nFd) || !m_Identity.IsAt(path)) {
        CloseSource();
        return false;
    }
    m_Stream.Attach(m_nFd);

    int size = 0;
    if (!CMP3Info::GetStreamSize(m_Stream, &size)) {
        CloseSource();
        return false;
    }
    m_Info.m_nSize = size;

    // Peaks are checked before ReadInfo, so pre-decoding runs only for a source that had no peaks
    // before this open.
    bool peaksPresent = !GetPeaks()->empty();
    if (!ReadInfo(path, progress)) {
        CloseSource();
        return false;
    }
    if (!peaksPresent && preDecode && m_bPreDecodeOnOpen)
        PreDecode(progress);
    // A file changed meanwhile is not the one the scan and the pre-decoding
    // described; one replaced at the path is no longer the one opened.
    if (m_Identity.Check(m_nFd, path) != SourceIdentity::State::Unchanged) {
        CloseSource();
        return false;
    }
    return true;
}

SourceIdentity::State Mp3Controller::GetSourceState()
{
    std::lock_guard<std::recursive_mutex> lock(m_Mutex);
    return m_Identity.Check(m_nFd, m_Info.m_sPath);
}

SourceIdentity Mp3Controller::GetSourceIdentity()
{
    std::lock_guard<std::recursive_mutex> lock(m_Mutex);
    return m_Identity;
}

// FollowDescriptor gives a copy of the new descriptor or a negative value. CloseSource must run
// before the assignments, because it closes m_nFd and clears m_Identity.
bool Mp3Controller::FollowReplacement(const SourceIdentity& read, int fd)
{
    std::lock_guard<std::recursive_mutex> lock(m_Mutex);
    SourceIdentity next;
    const int copy = m_Identity.FollowDescriptor(m_nFd, m_Info.m_sPath, read, fd, &next);
    if (copy < 0)
        return false;
    CloseSource();
    m_nFd = copy;
    m_Identity = next;
    m_Stream.Attach(m_nFd);
    return true;
}

// Two passes over the stream: the first header, then the full scan. On any false return m_Info
// keeps the fields set so far.
bool Mp3Controller::ReadInfo(const std::wstring& path, IProgress* progress)
{
    m_Info.m_nType = FT_MP3;
    m_Info.m_bOpened = m_Stream.IsOpen();
    m_Info.m_sPath = path;

    // Through the stream just opened, not the path again.
    m_Stream.clear();
    if (!m_Scanner.ReadFirstHeader(m_Stream))
        return false;
    m_Info.m_nSampleRate = m_Scanner.m_nSampleRate;
    m_Info.m_nLayer = m_Scanner.m_nLayer;

    const int versionId = m_Scanner.m_nVersionId;
    // The id is bounds-checked before indexing, and the reserved row is refused by its null text.
    if (versionId < 0 || versionId >= static_cast<int>(kVersions.size()) || !kVersions[versionId].m_sText) {
        m_Info.m_sVersion = L"Unknown";
        m_Info.m_nVersion = 0;
        return false;
    }
    const VersionRow& version = kVersions[versionId];
    m_Info.m_sVersion = version.m_sText;
    m_Info.m_nVersion = version.m_nVersion;
    m_Info.m_bLsf = version.m_bLsf;

    const int mode = m_Scanner.m_nMode;
    if (mode < 0 || mode >= static_cast<int>(kChannelModes.size())) {
        m_Info.m_sChannelMode = L"Unknown";
        return false;
    }
    m_Info.m_sChannelMode = kChannelModes[mode].m_sText;
    m_Info.m_nChannels = kChannelModes[mode].m_nChannels;

    if (m_Info.m_nLayer < 1 || m_Info.m_nLayer > 3)
        return false;
    // Headers with a version but no valid rate can end the first-header
    // search; without a rate there is no frame duration.
    if (m_Info.m_nSampleRate <= 0)
        return false;
    // MPEG-1 Layer III at 44100 Hz gives 1152 * 1000 / 44100 = 26.12 ms. MPEG-2 Layer III at 22050
    // Hz gives 576 * 1000 / 22050, also 26.12 ms.
    m_Info.m_dFrameDuration = SamplesPerFrame(m_Info.m_bLsf, m_Info.m_nLayer) * 1000.0 / m_Info.m_nSampleRate;

    m_Stream.clear();
    if (!m_Scanner.Scan(m_Stream, path, 0, true, progress))
        return false;

    m_Info.m_nDataOffset = static_cast<uint64_t>(m_Scanner.GetFirstFrameOffset());
    m_Info.m_nLastFrameOffset = static_cast<uint64_t>(m_Scanner.GetLastFrameOffset());
    m_Info.m_bVBR = m_Scanner.m_bVBR;
    m_Info.m_sName = m_Scanner.m_sFileName;
    // Rounds up, so 100 frames of 26.12 ms give 2612.2, which becomes 2613 ms.
    m_Info.m_nDuration = static_cast<unsigned int>(std::ceil(m_Scanner.GetFrameCount() * m_Info.m_dFrameDuration));
    m_Info.m_nFrameCount = static_cast<unsigned int>(m_Scanner.m_nFrameCount);
    m_Info.m_nScanFlags = m_Scanner.m_nFlags;
    m_Info.m_bProtected = m_Scanner.m_bProtection;
    m_Info.m_bCopyright = m_Scanner.m_bCopyright;
    m_Info.m_bOriginal = m_Scanner.m_bOriginal;
    m_Info.m_nBitrate = static_cast<int>(m_Scanner.m_nBitrate);
    m_Info.m_sEmphasis = EmphasisText(m_Scanner.m_nEmphasis);
    // The end of the last whole frame; GetCopySpan and JoinFrame stop there so trailing tags are
    // never copied.
    m_nAudioEnd = m_Scanner.GetAudioEnd();

    ReadTags();
    return true;
}

void Mp3Controller::Close()
{
    std::lock_guard<std::recursive_mutex> lock(m_Mutex);
    CloseSource();
}

// Version, mode, rate and tags are kept from the last open; only the frame table, duration, size
// and audio end are renewed. With nothing scanned or no open stream, a full Open is done instead.
bool Mp3Controller::Refresh()
{
    std::lock_guard<std::recursive_mutex> lock(m_Mutex);
    const std::wstring path = m_Info.m_sPath;
    boost::system::error_code ec;
    if (path.empty() || !boost::filesystem::exists(ToPath(path), ec) || !m_pPreDecoder)
        return false;
    if (m_Scanner.GetFrameCount() == 0 || !m_Stream.IsOpen())
        return Open(path, false, nullptr);

    m_Stream.clear();
    m_Stream.seekg(0, std::ios::beg);
    // A rescan from the start, so that frames already listed are not listed twice.
    if (!m_Scanner.Scan(path, 0, false, nullptr))
        return false;
    m_Info.m_nDataOffset = static_cast<uint64_t>(m_Scanner.GetFirstFrameOffset());
    m_Info.m_nLastFrameOffset = static_cast<uint64_t>(m_Scanner.GetLastFrameOffset());
    m_Info.m_bVBR = m_Scanner.m_bVBR;
    m_Info.m_nDuration = static_cast<unsigned int>(m_Scanner.GetFrameCount() * m_Info.m_dFrameDuration);
    m_Info.m_nFrameCount = static_cast<unsigned int>(m_Scanner.m_nFrameCount);
    int size = 0;
    if (CMP3Info::GetStreamSize(m_Stream, &size))
        m_Info.m_nSize = size;
    m_nAudioEnd = m_Scanner.GetAudioEnd();
    return true;
}

void Mp3Controller::SetTemporary(bool temporary)
{
    std::lock_guard<std::recursive_mutex> lock(m_Mutex);
    m_Info.m_bTemporary = temporary;
}

bool Mp3Controller::SaveTags()
{
    std::lock_guard<std::recursive_mutex> lock(m_Mutex);
    // The source is closed while the tags are written and reopened afterwards. The modified flag
    // is cleared only when the write succeeded.
    Close();
    bool written = WriteTags();
    Open(m_Info.m_sPath, true, nullptr);
    if (written)
        SetTagsModified(false);
    return written;
}

void Mp3Controller::SetTags(const FileInfoStruct& tags)
{
    std::lock_guard<std::recursive_mutex> lock(m_Mutex);
    CopyTagTexts(tags, &m_Info);
}

// Returns the bytes read, which may be fewer than count. It returns 0 at end of file or for a
// count of 0, and -1 for a closed stream, bad arguments or a read error. An offset past the end
// gives 0.
int Mp3Controller::ReadBytes(uint8_t* buffer, int count, int offset)
{
    std::lock_guard<std::recursive_mutex> lock(m_Mutex);
    if (!m_Stream.IsOpen() || !buffer || count < 0 || offset < 0)
        return -1;
    m_Stream.clear();
    m_Stream.seekg(offset, std::ios::beg);
    m_Stream.read(reinterpret_cast<char*>(buffer), count);
    int got = static_cast<int>(m_Stream.gcount());
    bool atEnd = m_Stream.eof();
    // Cleared again so the eof of a short read does not block the next seek.
    m_Stream.clear();
    if (got > 0 || count == 0)
        return got;
    return atEnd ? 0 : -1;
}

// ---------------------------------------------------------------------------
// Tags: read on open, written back by SaveTags.

void Mp3Controller::SetupTagTempFolder()
{
    if (ID3_GetTempFolder().empty())
        ID3_SetTempFolder(GetTempFolder());
}

void Mp3Controller::ReadTags()
{
    Id3TagMapper::ReadTags(m_Info.m_sPath, m_nFd, m_Info, m_Scanner.GetAppendedId3v2());
}

bool Mp3Controller::WriteTags()
{
    return Id3TagMapper::SaveTags(m_Info.m_sPath, m_Info);
}

// ---------------------------------------------------------------------------
// Milliseconds to frames.

bool Mp3Controller::GetCopySpan(int startMs, int lengthMs, FrameSpan* span) const
{
    const int n = m_Scanner.GetFrameCount();
    const double msf = m_Info.m_dFrameDuration;
    if (n <= 0 || !(msf > 0.0))
        return false;
    int first = std::max(0, FrameAt(startMs, msf));
    // The sum is formed in 64 bits so a large start plus length cannot overflow int.
    const int end = FrameAt(static_cast<double>(int64_t(startMs) + lengthMs), msf);
    if (first >= n)
        first = n - 1;
    *span = FrameSpan{first, end, 0, 0};
    if (first >= end)
        return true;
    // A range that reaches the last frame ends where that frame does, the
    // last whole one (CMP3Info::GetAudioEnd).
    const int from = m_Scanner.GetFrameOffset(first);
    const int to = end < n ? m_Scanner.GetFrameOffset(end) : m_nAudioEnd;
    if (from < 0 || to < 0 || to < from)
        return false;
    span->m_nFrom = from;
    span->m_nTo = to;
    return true;
}

// Here end is clamped to the last frame and both offsets are frame starts, so the byte span
// excludes frame end's own bytes. Fails when the start lies beyond the clamped end.
bool Mp3Controller::GetCountSpan(int startMs, int lengthMs, FrameSpan* span) const
{
    const double msf = m_Info.m_dFrameDuration;
    if (!(msf > 0.0))
        return false;
    const int n = m_Scanner.GetFrameCount();
    const int first = FrameAt(startMs, msf);
    int end = FrameAt(static_cast<double>(int64_t(startMs) + lengthMs), msf);
    if (end >= n)
        end = n - 1;
    if (end < first)
        return false;
    const int from = m_Scanner.GetFrameOffset(first);
    const int to = m_Scanner.GetFrameOffset(end);
    if (from < 0 || to < 0 || to < from)
        return false;
    *span = FrameSpan{first, end, from, to};
    return true;
}

// Returns 0 when the fragment's source is not an Mp3Controller or its span cannot be found.
int64_t Mp3FragmentSize(const AudioFragment& fragment)
{
    auto* source = dynamic_cast<Mp3Controller*>(fragment.m_pSource);
    Mp3Controller::FrameSpan span;
    if (!source || !source->GetCountSpan(fragment.m_nStart, fragment.m_nLength, &span))
        return 0;
    return span.m_nTo - span.m_nFrom;
}

// ---------------------------------------------------------------------------
// Range copy.

bool Mp3Controller::WriteRange(int startMs, int lengthMs, std::fstream& out, FileInfoStruct*, IProgress* progress)
{
    std::lock_guard<std::recursive_mutex> lock(m_Mutex);
    FrameSpan span;
    JoinFrame first;
    // Nothing precedes the range in the output as far as it is known.
    if (!m_Stream.IsOpen() || !GetCopySpan(startMs, lengthMs, &span)
        || (span.m_nFirst < span.m_nEnd && !BuildJoinFrame(span.m_nFirst, &first, span.m_nEnd, false))) {
        if (progress)
            progress->SetProgress((progress->GetProgress() / 100) * 100 + 100, true);
        return false;
    }
    // A JoinFrame is passed only for a non-empty span; otherwise first was never built.
    return WriteFrames(span, span.m_nFirst < span.m_nEnd ? &first : nullptr, out, -1, progress);
}

bool Mp3Controller::BuildJoinFrame(int index, JoinFrame* frame, int limit, bool reservoirAtLimit)
{
    std::lock_guard<std::recursive_mutex> lock(m_Mutex);
    return frame && m_Stream.IsOpen() && frame->Build(m_Scanner, m_Stream, m_nAudioEnd, index, limit, reservoirAtLimit);
}

bool Mp3Controller::WriteFrames(const FrameSpan& span, const JoinFrame* first, std::fstream& out, int outFd,
                                IProgress* progress)
{
    std::lock_guard<std::recursive_mutex> lock(m_Mutex);
    // Progress is rounded down to its hundred; the Done guard's destructor sets base + 100 on
    // every return path, failures included.
    const int base = progress ? (progress->GetProgress() / 100) * 100 : 0;
    struct Done {
        IProgress* m_pProgress;
        int m_nValue;
        ~Done()
        {
            if (m_pProgress)
                m_pProgress->SetProgress(m_nValue, true);
        }
    } done{progress, base + 100};

    if (!m_Stream.IsOpen() || !out.is_open())
        return false;
    if (span.m_nFirst >= span.m_nEnd)
        return true;
    int from = span.m_nFrom;
    const int to = span.m_nTo;
    // Only rebuilt frames are written from GetBytes. Self-contained or unchanged first frames are
    // copied from the source with the rest. GetSourceLength skips the source bytes the rebuilt
    // frames stand for.
    if (first && first->IsRebuilt()) {
        const std::vector<uint8_t>& bytes = first->GetBytes();
        out.write(reinterpret_cast<const char*>(bytes.data()), static_cast<std::streamsize>(bytes.size()));
        if (!out)
            return false;
        from += first->GetSourceLength();
    }
    // A rebuilt run can stand for more source bytes than the span holds.
    if (from > to)
        return false;
    auto report = [&](int64_t done) {
        if (progress)
            progress->SetProgress(base + static_cast<int>(done * 100 / (to - from)), true);
    };

    // Kernel copy is used when both descriptors exist. The stream is flushed first so its buffered
    // bytes land before the copied ones at tellp.
    if (outFd >= 0 && m_nFd >= 0) {
        out.flush();
        const std::streamoff at = out.tellp();
        if (!out || at < 0)
            return false;
        if (!CopyFileRange(m_nFd, from, outFd, at, to - from, report))
            return false;
        // The stream writes on behind the kernel's bytes.
        out.seekp(at + (to - from));
        return static_cast<bool>(out);
    }

    constexpr int kBlock = 1 << 20;
    // The buffer holds at most 1 MiB and at least one byte, even for an empty copy.
    std::vector<char> buffer(static_cast<size_t>(std::min(kBlock, std::max(1, to - from))));
    m_Stream.clear();
    m_Stream.seekg(from, std::ios::beg);
    int64_t p = from;
    while (p < to) {
        const int want = static_cast<int>(std::min<int64_t>(kBlock, to - p));
        m_Stream.read(buffer.data(), want);
        const std::streamsize got = m_Stream.gcount();
        if (got != want) {
            // The source is shorter than when it was scanned.
            m_Stream.clear();
            return false;
        }
        out.write(buffer.data(), got);
        if (!out)
            return false;
        p += got;
        report(p - from);
    }
    return true;
}
