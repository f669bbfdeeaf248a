#include "engine/formats/mp3/Mp3Controller.h"

#include "engine/IProgress.h"
#include "engine/MessageBox.h"
#include "engine/adapters/DecoderOps.h"
#include "engine/formats/mp3/BucketMinMax.h"
#include "engine/formats/mp3/PreDecoderMP3.h"
#include "engine/StringConv.h"
#include "engine/TempFile.h"
#include "engine/adapters/Id3File.h"
#include "engine/adapters/Id3TagMapper.h"

#include <boost/filesystem/operations.hpp>

#include <algorithm>
#include <climits>
#include <cmath>
#include <cstring>
#include <memory>

namespace {

int SamplesPerFrame(bool lsf, int layer)
{
    switch (layer) {
    case 1: return 384;
    case 2: return 1152;
    case 3: return lsf ? 576 : 1152;
    default: return 0;
    }
}

const wchar_t* EmphasisText(int emphasis)
{
    switch (emphasis) {
    case 0: return L"None";
    case 1: return L"50/15 Microseconds";
    case 3: return L"CCIT j.17";
    default: return L"Unknown";
    }
}

} // namespace

Mp3Controller::Mp3Controller()
{
    m_Info.m_nType = FT_MP3;
    AcquireDecoder();
    SetupTagTempFolder();
}

Mp3Controller::~Mp3Controller()
{
    if (m_Stream.is_open())
        m_Stream.close();
    ReleaseDecoder();
}

bool Mp3Controller::Open(const std::wstring& path, bool preDecode, IProgress* progress)
{
    std::lock_guard<std::recursive_mutex> lock(m_Mutex);
    if (m_Stream.is_open())
        m_Stream.close();
    m_Stream.clear();
    m_Stream.open(ToPath(path).c_str(), std::ios::binary);
    if (!m_Stream.is_open())
        return false;

    int size = 0;
    if (!CMP3Info::GetStreamSize(m_Stream, &size)) {
        m_Stream.close();
        return false;
    }
    m_Info.m_nSize = size;

    bool peaksPresent = !GetPeaks()->empty();
    if (!ReadInfo(path, progress)) {
        m_Stream.close();
        return false;
    }
    if (!peaksPresent && preDecode && m_bPreDecodeOnOpen)
        PreDecode(progress);
    return true;
}

bool Mp3Controller::ReadInfo(const std::wstring& path, IProgress* progress)
{
    m_Info.m_nType = FT_MP3;
    m_Info.m_bOpened = m_Stream.is_open();
    m_Info.m_sPath = path;

    if (!m_Scanner.ReadFirstHeader(path))
        return false;
    m_Info.m_nSampleRate = m_Scanner.m_nSampleRate;
    m_Info.m_nLayer = m_Scanner.m_nLayer;

    switch (m_Scanner.m_nVersionId) {
    case 3:
        m_Info.m_sVersion = L"1";
        m_Info.m_nVersion = 1;
        m_Info.m_bLsf = false;
        break;
    case 2:
        m_Info.m_sVersion = L"2";
        m_Info.m_nVersion = 2;
        m_Info.m_bLsf = true;
        break;
    case 1:
        m_Info.m_sVersion = L"2.5";
        m_Info.m_nVersion = 25;
        m_Info.m_bLsf = true;
        break;
    default:
        m_Info.m_sVersion = L"Unknown";
        m_Info.m_nVersion = 0;
        return false;
    }

    switch (m_Scanner.m_nMode) {
    case 0:
        m_Info.m_sChannelMode = L"Stereo";
        m_Info.m_nChannels = 2;
        break;
    case 1:
        m_Info.m_sChannelMode = L"Join Stereo";
        m_Info.m_nChannels = 2;
        break;
    case 2:
        m_Info.m_sChannelMode = L"Dual Channel";
        m_Info.m_nChannels = 2;
        break;
    case 3:
        m_Info.m_sChannelMode = L"Mono";
        m_Info.m_nChannels = 1;
        break;
    default:
        m_Info.m_sChannelMode = L"Unknown";
        return false;
    }

    if (m_Info.m_nLayer < 1 || m_Info.m_nLayer > 3)
        return false;
    // Headers with a version but no valid rate can end the first-header
    // search; without a rate there is no frame duration.
    if (m_Info.m_nSampleRate <= 0)
        return false;
    m_Info.m_dFrameDuration =
        SamplesPerFrame(m_Info.m_bLsf, m_Info.m_nLayer) * 1000.0 / m_Info.m_nSampleRate;

    if (!m_Scanner.Scan(path, 0, true, progress))
        return false;

    m_Info.m_nDataOffset = static_cast<uint64_t>(m_Scanner.GetFirstFrameOffset());
    m_Info.m_nLastFrameOffset = static_cast<uint64_t>(m_Scanner.GetLastFrameOffset());
    m_Info.m_bVBR = m_Scanner.m_bVBR;
    m_Info.m_sName = m_Scanner.m_sFileName;
    m_Info.m_nDuration =
        static_cast<unsigned int>(std::ceil(m_Scanner.GetFrameCount() * m_Info.m_dFrameDuration));
    m_Info.m_nFrameCount = static_cast<unsigned int>(m_Scanner.m_nFrameCount);
    m_Info.m_nScanFlags = m_Scanner.m_nFlags;
    m_Info.m_bProtected = m_Scanner.m_bProtection;
    m_Info.m_bCopyright = m_Scanner.m_bCopyright;
    m_Info.m_bOriginal = m_Scanner.m_bOriginal;
    m_Info.m_nBitrate = static_cast<int>(m_Scanner.m_nBitrate);
    m_Info.m_sEmphasis = EmphasisText(m_Scanner.m_nEmphasis);

    ReadTags();
    return true;
}

void Mp3Controller::Close()
{
    std::lock_guard<std::recursive_mutex> lock(m_Mutex);
    if (m_Stream.is_open())
        m_Stream.close();
}

bool Mp3Controller::Refresh()
{
    std::lock_guard<std::recursive_mutex> lock(m_Mutex);
    const std::wstring path = m_Info.m_sPath;
    boost::system::error_code ec;
    if (path.empty() || !boost::filesystem::exists(ToPath(path), ec) || !m_pPreDecoder)
        return false;
    if (m_Scanner.GetFrameCount() == 0 || !m_Stream.is_open())
        return Open(path, false, nullptr);

    m_Stream.clear();
    m_Stream.seekg(0, std::ios::beg);
    // A rescan from the start, so that frames already listed are not listed twice.
    if (!m_Scanner.Scan(path, 0, false, nullptr))
        return false;
    m_Info.m_nDataOffset = static_cast<uint64_t>(m_Scanner.GetFirstFrameOffset());
    m_Info.m_nLastFrameOffset = static_cast<uint64_t>(m_Scanner.GetLastFrameOffset());
    m_Info.m_bVBR = m_Scanner.m_bVBR;
    m_Info.m_nDuration =
        static_cast<unsigned int>(m_Scanner.GetFrameCount() * m_Info.m_dFrameDuration);
    m_Info.m_nFrameCount = static_cast<unsigned int>(m_Scanner.m_nFrameCount);
    int size = 0;
    if (CMP3Info::GetStreamSize(m_Stream, &size))
        m_Info.m_nSize = size;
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
    m_Info.m_sTitle = tags.m_sTitle;
    m_Info.m_sArtist = tags.m_sArtist;
    m_Info.m_sAlbum = tags.m_sAlbum;
    m_Info.m_sComment = tags.m_sComment;
    m_Info.m_sGenre = tags.m_sGenre;
    m_Info.m_sGenreV1 = tags.m_sGenreV1;
    m_Info.m_sTrack = tags.m_sTrack;
    m_Info.m_sYear = tags.m_sYear;
    m_Info.m_sPartOfSet = tags.m_sPartOfSet;
    m_Info.m_sBPM = tags.m_sBPM;
    m_Info.m_sComposer = tags.m_sComposer;
    m_Info.m_sPublisher = tags.m_sPublisher;
    m_Info.m_sCopyright = tags.m_sCopyright;
    m_Info.m_sURL = tags.m_sURL;
}

int Mp3Controller::ReadBytes(uint8_t* buffer, int count, int offset)
{
    std::lock_guard<std::recursive_mutex> lock(m_Mutex);
    if (!m_Stream.is_open() || !buffer || count < 0 || offset < 0)
        return -1;
    m_Stream.clear();
    m_Stream.seekg(offset, std::ios::beg);
    m_Stream.read(reinterpret_cast<char*>(buffer), count);
    int got = static_cast<int>(m_Stream.gcount());
    bool atEnd = m_Stream.eof();
    m_Stream.clear();
    if (got > 0 || count == 0)
        return got;
    return atEnd ? 0 : -1;
}

double Mp3Controller::GetPeakDuration()
{
    return 1 * m_Info.m_dFrameDuration;
}

// ---------------------------------------------------------------------------
// Frame gathering.

namespace {

bool InWindow(int offset, int count, int windowBytes, int windowStart)
{
    return offset >= windowStart && count >= 0 &&
           int64_t(offset) + count <= int64_t(windowStart) + windowBytes;
}

uint32_t HeaderAt(const uint8_t* p)
{
    return (uint32_t(p[0]) << 24) | (uint32_t(p[1]) << 16) | (uint32_t(p[2]) << 8) | uint32_t(p[3]);
}

// Bytes of a frame's body: everything behind its side information.
int BodySize(int index, CMP3Info* info, const uint8_t* window, int windowBytes, int windowStart)
{
    int offset = info->GetFrameOffset(index);
    int next = info->GetFrameOffset(index + 1);
    return next - offset - GetSideInfoEnd(offset, info, window, windowBytes, windowStart);
}

} // namespace

std::vector<FrameRange> Mp3Controller::ListFrameRanges(const std::vector<int>& frames,
                                                       CMP3Info* info)
{
    std::vector<FrameRange> ranges;
    if (!info)
        return ranges;
    ranges.reserve(frames.size());
    for (int index : frames) {
        int offset = info->GetFrameOffset(index);
        int length = info->GetFrameOffset(index + 1) - offset;
        if (offset == -1 || length < 0)
            continue;
        ranges.push_back(FrameRange{index, offset, length});
    }
    return ranges;
}

bool Mp3Controller::AllocateFrameBuffer(const std::vector<FrameRange>& ranges,
                                        std::vector<uint8_t>* buffer, int* length, bool contiguous)
{
    if (!buffer || !length)
        return false;
    buffer->clear();
    *length = 0;
    int64_t size = 0;
    if (contiguous) {
        for (const FrameRange& r : ranges)
            size += r.m_nLength;
    } else {
        size = int64_t(kRebuildRoom) * int64_t(ranges.size());
    }
    if (ranges.empty() || size <= 0 || size > INT_MAX)
        return false;
    buffer->assign(static_cast<size_t>(size), 0);
    *length = static_cast<int>(size);
    return true;
}

bool Mp3Controller::ReadFrameWindow(const std::vector<FrameRange>& ranges,
                                    std::vector<uint8_t>* window, int* bytesRead, int* windowStart,
                                    std::istream& in)
{
    *bytesRead = 0;
    *windowStart = 0;
    window->clear();
    if (ranges.empty())
        return false;
    int first = ranges.front().m_nOffset;
    int start = first > kFrameWindow ? first - kFrameWindow : 0;
    int64_t length =
        int64_t(ranges.back().m_nOffset) + ranges.back().m_nLength - start + kFrameWindow;
    if (length <= 0 || length > INT_MAX)
        return false;
    window->assign(static_cast<size_t>(length), 0);
    in.clear();
    in.seekg(start, std::ios::beg);
    in.read(reinterpret_cast<char*>(window->data()), static_cast<std::streamsize>(length));
    *bytesRead = static_cast<int>(in.gcount());
    *windowStart = start;
    in.clear();
    return *bytesRead > 0;
}

bool Mp3Controller::GatherFrames(const std::vector<FrameRange>& ranges,
                                 std::vector<uint8_t>* buffer, int* length, bool contiguous,
                                 std::istream& in, CMP3Info* info)
{
    if (!buffer || !length)
        return false;
    if (ranges.empty()) {
        buffer->clear();
        *length = 0;
        return true;
    }
    if (!AllocateFrameBuffer(ranges, buffer, length, contiguous))
        return false;

    if (contiguous) {
        in.clear();
        in.seekg(ranges.front().m_nOffset, std::ios::beg);
        in.read(reinterpret_cast<char*>(buffer->data()), *length);
        bool complete = in.gcount() == *length;
        in.clear();
        if (!complete) {
            buffer->clear();
            *length = 0;
        }
        return complete;
    }

    std::vector<uint8_t> window;
    int windowBytes = 0;
    int windowStart = 0;
    if (!info || !ReadFrameWindow(ranges, &window, &windowBytes, &windowStart, in)) {
        buffer->clear();
        *length = 0;
        return false;
    }
    int position = 0;
    for (const FrameRange& r : ranges) {
        int written = RebuildFrame(r, buffer->data() + position, *length - position, window.data(),
                                   windowBytes, windowStart, info);
        if (written > 0)
            position += written;
    }
    *length = position;
    return true;
}

int Mp3Controller::RebuildFrame(const FrameRange& range, uint8_t* out, int room,
                                const uint8_t* window, int windowBytes, int windowStart,
                                CMP3Info* info)
{
    if (!out || !window || !info)
        return -1;
    FrameRange r = range;
    int mdb = GetMainDataBegin(r.m_nOffset, window, windowBytes, windowStart);
    if (mdb < 0)
        return -1;
    if (mdb == 0) {
        if (room < r.m_nLength || !InWindow(r.m_nOffset, r.m_nLength, windowBytes, windowStart))
            return -1;
        std::memcpy(out, window + (r.m_nOffset - windowStart), r.m_nLength);
        return r.m_nLength;
    }

    int side = 0;
    int mainSize = 0;
    for (;;) {
        int next = info->GetFrameOffset(r.m_nIndex + 1);
        if (next < 0)
            return -1;
        int nextMdb = GetMainDataBegin(next, window, windowBytes, windowStart);
        if (nextMdb < 0)
            return -1;
        side = GetSideInfoEnd(r.m_nOffset, info, window, windowBytes, windowStart);
        mainSize = next + mdb - r.m_nOffset - side - nextMdb;
        if (mainSize <= next - r.m_nOffset - side)
            break;
        // The frame cannot hold its own main data: the following frame stands in for it.
        int after = info->GetFrameOffset(r.m_nIndex + 2);
        if (after < 0 || r.m_nIndex + 1 >= info->GetFrameCount())
            return -1;
        r = FrameRange{r.m_nIndex + 1, next, after - next};
        mdb = GetMainDataBegin(r.m_nOffset, window, windowBytes, windowStart);
        if (mdb < 0)
            return -1;
        if (mdb == 0)
            return RebuildFrame(r, out, room, window, windowBytes, windowStart, info);
    }

    // A frame too short for its header and side information (the table's
    // last frame lists 0 bytes) has nothing to rebuild.
    if (mainSize < 0 || side + mainSize > r.m_nLength)
        return -1;
    if (r.m_nOffset < mdb || room < r.m_nLength ||
        !InWindow(r.m_nOffset, side, windowBytes, windowStart))
        return -1;

    // Where the main data starts: mdb body bytes before the header.
    int remaining = mdb;
    int i = r.m_nIndex;
    int start = 0;
    while (remaining > 0) {
        if (i <= 0)
            return -1;
        start = info->GetFrameOffset(i) - remaining;
        if (start < 0)
            return -1;
        remaining -= BodySize(i - 1, info, window, windowBytes, windowStart);
        --i;
    }

    uint8_t* dest = out + side;
    int missing = mainSize;
    while (missing > 0) {
        if (i > r.m_nIndex)
            return -1;
        int stretchEnd = info->GetFrameOffset(i + 1);
        int stretch = stretchEnd - start;
        if (stretch < 0)
            return -1;
        int take = std::min(stretch, missing);
        if (!CopyFromWindow(start, dest, take, window, windowBytes, windowStart))
            return -1;
        dest += take;
        missing -= take;
        ++i;
        start = stretchEnd + GetSideInfoEnd(stretchEnd, info, window, windowBytes, windowStart);
    }

    std::memcpy(out, window + (r.m_nOffset - windowStart), side);
    bool crc = HasCrc(r.m_nOffset, window, windowBytes, windowStart);
    int at = crc ? 6 : 4;
    out[at] = 0;
    if ((out[1] & 0x08) != 0)
        out[at + 1] &= 0x7F; // MPEG-1: main_data_begin is 9 bits
    if (crc) {
        uint16_t sum = ComputeFrameCrc(out, side);
        out[4] = static_cast<uint8_t>(sum >> 8);
        out[5] = static_cast<uint8_t>(sum & 0xFF);
    }
    std::memset(out + side + mainSize, 0, r.m_nLength - side - mainSize);
    return r.m_nLength;
}

bool CopyFromWindow(int offset, uint8_t* dest, int count, const uint8_t* window, int windowBytes,
                    int windowStart)
{
    if (!dest || !window || !InWindow(offset, count, windowBytes, windowStart))
        return false;
    if (count > 0)
        std::memcpy(dest, window + (offset - windowStart), count);
    return true;
}

bool HasCrc(int offset, const uint8_t* window, int windowBytes, int windowStart)
{
    if (!window || !InWindow(offset, 2, windowBytes, windowStart))
        return false;
    return (window[offset - windowStart + 1] & 0x01) == 0;
}

int GetMainDataBegin(int offset, const uint8_t* window, int windowBytes, int windowStart)
{
    if (!window || !InWindow(offset, 8, windowBytes, windowStart))
        return -1;
    const uint8_t* p = window + (offset - windowStart);
    int at = (p[1] & 0x01) == 0 ? 6 : 4;
    int value = (p[at] << 8) | p[at + 1];
    bool mpeg1 = (p[1] & 0x08) != 0;
    return mpeg1 ? value >> 7 : value >> 8;
}

int GetSideInfoEnd(int offset, CMP3Info* info, const uint8_t* window, int windowBytes,
                   int windowStart)
{
    // Each frame's own header decides: a stream may change its mode.
    if (window && InWindow(offset, 4, windowBytes, windowStart)) {
        const uint8_t* p = window + (offset - windowStart);
        uint32_t v = HeaderAt(p);
        int version = CMP3Info::VersionOf(v);
        if (version != 0)
            return CMP3Info::SideInfoSize(version, (v >> 6) & 3) + ((p[1] & 0x01) == 0 ? 2 : 0);
    }
    int size = info ? CMP3Info::SideInfoSize(info->m_nVersionId, info->m_nMode) : 36;
    return size + (HasCrc(offset, window, windowBytes, windowStart) ? 2 : 0);
}

uint16_t ComputeFrameCrc(const uint8_t* frame, int sideInfoEnd)
{
    uint32_t crc = 0xFFFF;
    auto feed = [&crc](uint8_t byte) {
        for (int bit = 7; bit >= 0; --bit) {
            bool top = ((crc >> 15) & 1) != (((byte >> bit) & 1) != 0);
            crc = (crc << 1) & 0xFFFF;
            if (top)
                crc ^= 0x8005;
        }
    };
    feed(frame[2]);
    feed(frame[3]);
    for (int i = 6; i < sideInfoEnd; ++i)
        feed(frame[i]);
    return static_cast<uint16_t>(crc);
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
    Id3TagMapper::ReadTags(m_Info.m_sPath, m_Info);
}

bool Mp3Controller::WriteTags()
{
    return Id3TagMapper::SaveTags(m_Info.m_sPath, m_Info);
}

// ---------------------------------------------------------------------------
// Range copy.

bool Mp3Controller::WriteRange(int startMs, int lengthMs, std::fstream& out, FileInfoStruct*,
                               IProgress* progress)
{
    std::lock_guard<std::recursive_mutex> lock(m_Mutex);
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

    if (!m_Stream.is_open() || !out.is_open())
        return false;
    const int n = m_Scanner.GetFrameCount();
    const double msf = m_Info.m_dFrameDuration;
    if (n <= 0 || !(msf > 0.0))
        return false;
    int first = std::max(0, static_cast<int>(startMs / msf));
    const int end = static_cast<int>((static_cast<int64_t>(startMs) + lengthMs) / msf);
    if (first >= n)
        first = n - 1;
    if (first >= end)
        return true;
    // A range that reaches the last frame takes everything behind its
    // header: the last frame and any trailing tag.
    const int from = m_Scanner.GetFrameOffset(first);
    const int to = end < n ? m_Scanner.GetFrameOffset(end) : m_Info.m_nSize;
    if (from < 0 || to < 0 || to < from)
        return false;

    constexpr int kBlock = 1 << 20;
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
        if (progress)
            progress->SetProgress(base + static_cast<int>((p - from) * 100 / (to - from)), true);
    }
    return true;
}

// ---------------------------------------------------------------------------
// Decoding: the shared decoder instance, pre-decoding and waveform points.

void Mp3Controller::AcquireDecoder()
{
    DecoderOps* shared = AcquireSharedDecoder();
    m_pPreDecoder = new PreDecoderMP3(this, &m_Scanner, shared);
}

void Mp3Controller::ReleaseDecoder()
{
    // The pre-decoder goes first: it holds the shared instance.
    delete m_pPreDecoder;
    m_pPreDecoder = nullptr;
    ReleaseSharedDecoder();
}

bool Mp3Controller::PreDecode(IProgress* progress)
{
    std::lock_guard<std::recursive_mutex> lock(m_Mutex);
    if (!m_pPreDecoder)
        return false;
    m_pPreDecoder->SetProgress(progress);

    constexpr int kExtra = 3;
    DecoderOps* decoders[kExtra] = {};
    std::unique_ptr<PreDecoderMP3> extra[kExtra];
    // The pre-decoders go before the instances they use.
    auto freeAll = [&] {
        for (auto& p : extra)
            p.reset();
        for (DecoderOps*& d : decoders) {
            FreeDecoderOps(d);
            d = nullptr;
        }
    };
    for (DecoderOps*& d : decoders) {
        d = CreateDecoderOps();
        if (!d || !d->HasHandle()) {
            freeAll();
            return false;
        }
    }
    for (int k = 0; k < kExtra; ++k)
        extra[k] = std::make_unique<PreDecoderMP3>(this, &m_Scanner, decoders[k]);

    PreDecoderMP3* parts[] = {m_pPreDecoder, extra[0].get(), extra[1].get(), extra[2].get()};
    const int64_t n = m_Scanner.GetFrameCount();
    const int bounds[] = {0, static_cast<int>(n / 4), static_cast<int>(n / 2),
                          static_cast<int>(3 * n / 4), static_cast<int>(n)};
    for (int k = 0; k < 4; ++k)
        parts[k]->SetRange(bounds[k], bounds[k + 1]);

    for (int k = 0; k < 4; ++k) {
        if (!parts[k]->Start()) {
            ShowMessageBox(L"Unable to create a predecode thread.");
            for (int j = 0; j < k; ++j)
                parts[j]->Stop();
            freeAll();
            m_pPreDecoder->SetProgress(nullptr);
            return false;
        }
    }
    for (PreDecoderMP3* p : parts) {
        while (!p->TimedJoin(100)) {
        }
    }
    for (int k = 0; k < kExtra; ++k)
        m_pPreDecoder->AppendPeaks(extra[k]->GetPeaks());
    freeAll();
    // The sink belongs to the caller and may not outlive this call.
    m_pPreDecoder->SetProgress(nullptr);
    return true;
}

std::vector<GraphSample>* Mp3Controller::GetPeaks()
{
    return &m_pPreDecoder->GetPeaks();
}

void Mp3Controller::PrepareFrames(std::vector<int>* frames, int firstFrame, int count, int points)
{
    DecoderOps* shared = GetSharedDecoder();
    if (shared && shared->HasHandle() && points > 0) {
        const int msPerPoint = static_cast<int>(count * m_Info.m_dFrameDuration / points);
        shared->SetQuarterRate(msPerPoint > 15 ? 1 : 0);
    }
    for (int i = 0; i < count; ++i)
        frames->push_back(firstFrame + i);
}

void Mp3Controller::TrimDecoded(uint8_t* bytes, int* length, int listedFrames, bool dropLead,
                                bool dropTail, double headFraction, double tailFraction)
{
    std::lock_guard<std::recursive_mutex> lock(m_Mutex);
    if (!bytes || !length || *length <= 0 || listedFrames <= 0)
        return;
    int len = *length;
    const double perFrame = static_cast<double>(len) / listedFrames;
    auto dropFront = [&](double frames) {
        const int k = static_cast<int>(std::floor(frames * perFrame + 0.5));
        if (k > 0 && len - k > 0) {
            std::memmove(bytes, bytes + k, len - k);
            len -= k;
        }
    };
    auto dropBack = [&](double frames) {
        const int t = static_cast<int>(len - std::floor(frames * perFrame + 0.5));
        if (t > 0 && t < len)
            len = t;
    };
    if (dropLead)
        dropFront(kExtraFrames);
    if (dropTail)
        dropBack(kExtraFrames);
    if (headFraction > 0)
        dropFront(headFraction);
    if (tailFraction > 0)
        dropBack(tailFraction);
    *length = len;
}

bool Mp3Controller::GetWaveform(int startMs, int endMs, std::vector<GraphSample>* out, int points,
                                double msPerPoint)
{
    std::lock_guard<std::recursive_mutex> lock(m_Mutex);
    if (points == 0)
        return true;
    if (points < 0 || !out || !m_Stream.is_open())
        return false;
    const double msf = m_Info.m_dFrameDuration;
    if (msf <= 0)
        return false;
    const double f = startMs / msf;

    if (msPerPoint > kPeakWayMsPerPoint) {
        const double stepMs = static_cast<double>(endMs - startMs) / points;
        const double entryMs = msf * m_pPreDecoder->GetStep();
        const int count = m_pPreDecoder->GetPeakCount();
        const std::vector<GraphSample>& peaks = m_pPreDecoder->GetPeaks();
        // Nothing was pre-decoded (a one-frame file, no decoder): silence.
        if (count == 0) {
            out->insert(out->end(), points, GraphSample());
            return true;
        }
        auto entry = [&](int i) { return peaks[std::clamp(i, 0, count - 1)]; };
        for (int k = 0; k < points; ++k) {
            const int i0 = static_cast<int>((k * stepMs + startMs) / entryMs);
            const int i1 = static_cast<int>(((k + 1) * stepMs + startMs) / entryMs);
            GraphSample point;
            if (i0 == i1) {
                point = entry(i0);
            } else if (i0 < i1) {
                point = entry(i0);
                const int last = std::min(i1, count);
                for (int i = std::max(i0, 0) + 1; i < last; ++i) {
                    point.m_nMin = std::min(point.m_nMin, peaks[i].m_nMin);
                    point.m_nMax = std::max(point.m_nMax, peaks[i].m_nMax);
                }
            } else {
                point.m_nMin = 0;
                point.m_nMax = 0;
            }
            out->push_back(point);
        }
        return true;
    }

    const double span = points * msPerPoint / msf;
    const double endF = std::ceil(f + span);
    const double base = std::floor(f);
    const int n = static_cast<int>(endF - base);
    int first = static_cast<int>(f);
    int listed = n;
    bool dropLead = false;
    bool dropTail = false;
    if (f >= kExtraFrames) {
        first = static_cast<int>(f - kExtraFrames);
        listed = n + kExtraFrames;
        dropLead = true;
    } else if (span < kExtraFrames) {
        listed = n + kExtraFrames;
        dropTail = true;
    }
    if (listed <= 0)
        return false;
    std::vector<int> frames;
    PrepareFrames(&frames, first, listed, points);
    // The decoder restarts at every call, so the lead-in frames (or, at the
    // file's start, the frames from the first one) rebuild its state.
    std::vector<uint8_t> area(DecodeBufferSize(listed));
    int len = DecodeFrames(area.data(), static_cast<int>(area.size()), frames, true, &m_Scanner,
                           m_Stream, GetSharedDecoder());
    if (len == 0)
        return false;
    TrimDecoded(area.data(), &len, listed, dropLead, dropTail, f - base, endF - span - f);
    return BucketMinMax(area.data(), len, out, points);
}

int Mp3Controller::DecodeFrames(uint8_t* out, int size, const std::vector<int>& frames,
                                bool contiguous, CMP3Info* info, std::istream& in,
                                DecoderOps* decoder)
{
    if (!out || size <= 0 || !decoder || !decoder->HasHandle() || !info)
        return 0;

    std::vector<uint8_t> input;
    int length = 0;
    if (!GatherFrames(ListFrameRanges(frames, info), &input, &length, contiguous, in, info) ||
        length <= 0)
        return 0;
    input.resize(static_cast<size_t>(length));

    decoder->OpenFeed();
    size_t done = 0;
    int result = decoder->Decode(input.data(), input.size(), out, static_cast<size_t>(size), &done);
    int64_t total = static_cast<int64_t>(done);
    bool idle = false;
    while (result != DecoderOps::kNeedMore && result != DecoderOps::kError && total < size) {
        done = 0;
        result = decoder->Decode(nullptr, 0, out + total, static_cast<size_t>(size - total), &done);
        total += static_cast<int64_t>(done);
        // Any other code continues, but a call that delivers nothing would
        // repeat forever; only a format announcement may precede output.
        if (done > 0) {
            idle = false;
        } else {
            if (idle || result != DecoderOps::kNewFormat)
                break;
            idle = true;
        }
    }
    return static_cast<int>(total);
}
