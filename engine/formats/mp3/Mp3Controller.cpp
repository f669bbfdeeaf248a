#include "engine/formats/mp3/Mp3Controller.h"

#include "engine/IProgress.h"
#include "engine/StringConv.h"

#include <boost/filesystem/operations.hpp>

#include <algorithm>
#include <climits>
#include <cmath>
#include <cstring>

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

    m_Stream.seekg(0, std::ios::end);
    std::streamoff size = m_Stream.tellg();
    m_Stream.clear();
    m_Stream.seekg(0, std::ios::beg);
    if (size < 0 || size > INT_MAX) {
        // Frame offsets are 32-bit signed.
        m_Stream.close();
        return false;
    }
    m_Info.m_nSize = static_cast<int>(size);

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
    m_Stream.seekg(0, std::ios::end);
    std::streamoff size = m_Stream.tellg();
    m_Stream.clear();
    if (size >= 0 && size <= INT_MAX)
        m_Info.m_nSize = static_cast<int>(size);
    m_Stream.seekg(0, std::ios::beg);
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

std::vector<FrameRange> Mp3Controller::ListFrameRanges(const std::vector<int>&, CMP3Info*)
{
    return {};
}

bool Mp3Controller::GatherFrames(const std::vector<FrameRange>&, std::vector<uint8_t>*, int*, bool,
                                 std::istream&, CMP3Info*)
{
    return false;
}

bool Mp3Controller::AllocateFrameBuffer(const std::vector<FrameRange>&, std::vector<uint8_t>*,
                                        int*, bool)
{
    return false;
}

bool Mp3Controller::ReadFrameWindow(const std::vector<FrameRange>&, std::vector<uint8_t>*, int*,
                                    int*, std::istream&)
{
    return false;
}

int Mp3Controller::RebuildFrame(const FrameRange&, uint8_t*, int, const uint8_t*, int, int,
                                CMP3Info*)
{
    return -1;
}

int GetMainDataBegin(int, const uint8_t*, int, int, CMP3Info*)
{
    return -1;
}

int GetSideInfoEnd(int, CMP3Info*, const uint8_t*, int, int)
{
    return 0;
}

bool CopyFromWindow(int, uint8_t*, int, const uint8_t*, int, int)
{
    return false;
}

bool HasCrc(int, const uint8_t*, int, int)
{
    return false;
}

uint16_t ComputeFrameCrc(const uint8_t*, int)
{
    return 0;
}

// ---------------------------------------------------------------------------
// Tags: read on open, written back by SaveTags.

void Mp3Controller::SetupTagTempFolder()
{
}

void Mp3Controller::ReadTags()
{
}

bool Mp3Controller::WriteTags()
{
    return false;
}

// ---------------------------------------------------------------------------
// Range copy.

bool Mp3Controller::WriteRange(int, int, std::fstream&, FileInfoStruct*, IProgress*)
{
    return false;
}

// ---------------------------------------------------------------------------
// Decoding: the shared decoder instance, pre-decoding and waveform points.
// Minimal bodies: no decoder, an empty peak table, no decoded points.

void Mp3Controller::AcquireDecoder()
{
}

void Mp3Controller::ReleaseDecoder()
{
}

bool Mp3Controller::PreDecode(IProgress*)
{
    return true;
}

std::vector<GraphSample>* Mp3Controller::GetPeaks()
{
    static std::vector<GraphSample> none;
    none.clear();
    return &none;
}

bool Mp3Controller::GetWaveform(int, int, std::vector<GraphSample>*, int, double)
{
    return false;
}

int Mp3Controller::DecodeFrames(uint8_t*, int, const std::vector<int>&, bool, CMP3Info*,
                                std::istream&, DecoderOps*)
{
    return 0;
}
