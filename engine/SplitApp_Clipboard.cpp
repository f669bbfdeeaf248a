#include "engine/SplitApp.h"

#include "engine/AudioFile.h"
#include "engine/AudioFragment.h"
#include "engine/FileCopy.h"
#include "engine/StringConv.h"
#include "engine/formats/FormatTable.h"
#include "engine/formats/IFormatController.h"

#include <algorithm>
#include <cmath>
#include <cstdint>
#include <cwchar>
#include <new>

namespace {

const wchar_t* const kPasteFailed = L"Unable to paste data from the clipboard.";
const wchar_t* const kWavIntoMp3 = L"Unable to paste WAV data to MP3 file.";
const wchar_t* const kMp3IntoWav = L"Unable to paste MP3 data to WAV file.";
const wchar_t* const kInsertInvalid = L"Unable to insert fragmnent to the file. Invalid parameters.";

std::wstring Format(const wchar_t* format, auto... args)
{
    wchar_t text[256];
    const int n = std::swprintf(text, sizeof(text) / sizeof(text[0]), format, args...);
    return n < 0 ? std::wstring() : std::wstring(text, static_cast<size_t>(n));
}

// Why audio of `inserted` cannot go into a document of `target`: another
// format; another MPEG version or layer; another sample rate, which decoders
// take as a new stream in the middle of the file. Empty when it can.
std::wstring Mismatch(const FileInfoStruct& inserted, const FileInfoStruct& target)
{
    if (inserted.m_nType != target.m_nType)
        return inserted.m_nType == FT_MP3 ? kMp3IntoWav : kWavIntoMp3;
    if (inserted.m_nType != FT_MP3)
        return {};
    if (inserted.m_nVersion != target.m_nVersion || inserted.m_nLayer != target.m_nLayer)
        return Format(L"Unable to paste MPEG %ls Layer %d data to MPEG %ls Layer %d file.", inserted.m_sVersion.c_str(),
                      inserted.m_nLayer, target.m_sVersion.c_str(), target.m_nLayer);
    if (inserted.m_nSampleRate != target.m_nSampleRate)
        return Format(L"Unable to paste %d Hz data to %d Hz file.", inserted.m_nSampleRate, target.m_nSampleRate);
    return {};
}

// The largest WAV file the writer makes: its RIFF sizes are 32 bits.
constexpr double kMaxWavFileBytes = 4294967295.0;
constexpr double kWavHeaderBytes = 44.0;

// True when the WAV fragments, converted as the writer converts them (to the
// highest rate, channel count and width among them), fit in one file.
bool WavOutputFits(const std::vector<AudioFragment>& fragments)
{
    const FormatRow* row = FindFormat(FT_WAV);
    if (!row || !row->m_pFragmentSize)
        return false;
    double rate = 0;
    double channels = 0;
    double bits = 0;
    for (const AudioFragment& f : fragments) {
        const FileInfoStruct* info = f.m_pSource ? f.m_pSource->GetFileInfo() : nullptr;
        if (!info || info->m_nSampleRate <= 0 || info->m_nChannels == 0 || info->m_nBitsPerSample == 0)
            return false;
        rate = std::max(rate, double(info->m_nSampleRate));
        channels = std::max(channels, double(info->m_nChannels));
        bits = std::max(bits, double(info->m_nBitsPerSample));
    }
    double total = kWavHeaderBytes;
    for (const AudioFragment& f : fragments) {
        const FileInfoStruct& info = *f.m_pSource->GetFileInfo();
        const double bytes = static_cast<double>(std::max<int64_t>(row->m_pFragmentSize(f), 0));
        total += std::ceil(rate / info.m_nSampleRate * bytes * (channels / info.m_nChannels)
                           * (bits / info.m_nBitsPerSample));
    }
    return total <= kMaxWavFileBytes;
}

// The document's fragments with `fragment` among them fit in one file: WAV
// documents only are bounded.
bool FitsWith(AudioFile* document, const AudioFragment& fragment)
{
    if (document->GetInfo()->m_nType != FT_WAV)
        return true;
    std::vector<AudioFragment> fragments = document->GetFragments();
    fragments.push_back(fragment);
    return WavOutputFits(fragments);
}

bool Joinable(const AudioFragment& fragment)
{
    return fragment.m_pSource && fragment.m_nStart >= 0 && fragment.m_nLength > 0;
}

} // namespace

bool SplitApp::Copy(AudioFile* document, int startMs, int lengthMs)
{
    if (!document || startMs < 0 || lengthMs < 0)
        return false;
    const int64_t length = document->GetInfo()->m_nDuration;
    if (startMs > length)
        return false;
    if (lengthMs == 0 || startMs == length)
        return true;
    const std::wstring path = MakeTempPath(L"KDC%%%%%%%%.tmp");
    if (path.empty())
        return false;
    SaveParams params;
    params.m_nStart = startMs;
    params.m_nLength = lengthMs;
    params.m_sPath = path;
    if (!m_Writer.Save(document, params, nullptr)) {
        RemoveFileQuietly(path);
        return false;
    }
    m_Clipboard.Set(path);
    return true;
}

bool SplitApp::CanPaste() const
{
    return m_Clipboard.HasFile();
}

std::wstring SplitApp::Paste(AudioFile* document, int positionMs, int* endMs)
{
    if (!document || !m_Clipboard.HasFile())
        return kPasteFailed;
    const std::wstring copy = m_Clipboard.CopyToTemp();
    if (copy.empty())
        return kPasteFailed;
    IFormatController* source = m_Registry.Open(copy, nullptr);
    if (!source) {
        RemoveFileQuietly(copy);
        return kPasteFailed;
    }
    const std::wstring refused = Mismatch(*source->GetFileInfo(), *document->GetInfo());
    // The copy is private to this paste: from here on it goes with its controller.
    source->SetTemporary(true);
    if (!refused.empty()) {
        m_Registry.Release(source);
        return refused;
    }
    const int64_t oldLength = document->GetInfo()->m_nDuration;
    const int pasted = static_cast<int>(std::min<int64_t>(source->GetFileInfo()->m_nDuration, INT32_MAX));
    // A document whose save would pass the writer's limit is never made.
    AudioFragment inserted;
    inserted.m_pSource = source;
    inserted.m_nStart = 0;
    inserted.m_nLength = pasted;
    if (!FitsWith(document, inserted)) {
        m_Registry.Release(source);
        return kPasteFailed;
    }
    // A position outside the document appends.
    const int64_t at = positionMs >= 0 && positionMs < oldLength ? positionMs : oldLength;
    document->InsertFragment(positionMs, source, 0, pasted, true);
    if (endMs)
        *endMs = static_cast<int>(std::min<int64_t>(at + pasted, INT32_MAX));
    return {};
}

std::wstring SplitApp::InsertFragment(AudioFile* document, int positionMs, const AudioFragment& fragment)
{
    if (!document || positionMs < 0 || !fragment.m_pSource || fragment.m_nStart < 0 || fragment.m_nLength < 1)
        return kInsertInvalid;
    // The source must be alive and hold the range.
    if (!m_Registry.Contains(fragment.m_pSource))
        return kInsertInvalid;
    const FileInfoStruct* info = fragment.m_pSource->GetFileInfo();
    if (static_cast<int64_t>(fragment.m_nStart) + fragment.m_nLength > static_cast<int64_t>(info->m_nDuration))
        return kInsertInvalid;
    const std::wstring refused = Mismatch(*info, *document->GetInfo());
    if (!refused.empty())
        return refused;
    if (!FitsWith(document, fragment))
        return kInsertInvalid;
    document->InsertFragment(positionMs, fragment.m_pSource, fragment.m_nStart, fragment.m_nLength, true);
    return {};
}

bool SplitApp::Join(const std::vector<AudioFile*>& documents, const std::wstring& path, IProgress* progress)
{
    if (documents.empty() || path.empty())
        return false;
    // The document list would hand back an open document for its path, and
    // an open source is never replaced.
    if (IsOpenFile(path))
        return false;
    std::vector<AudioFragment> fragments;
    for (AudioFile* document : documents) {
        if (!document)
            continue;
        for (const AudioFragment& fragment : document->GetFragments())
            if (Joinable(fragment))
                fragments.push_back(fragment);
    }
    if (fragments.empty())
        return false;
    // Sources the writer could not put into one stream are refused before a
    // byte is written.
    const FileInfoStruct& first = *fragments.front().m_pSource->GetFileInfo();
    for (const AudioFragment& fragment : fragments) {
        const FileInfoStruct& info = *fragment.m_pSource->GetFileInfo();
        if (info.m_nType != first.m_nType || !Mismatch(info, first).empty())
            return false;
    }
    if (first.m_nType == FT_WAV && !WavOutputFits(fragments))
        return false;

    SaveParams params;
    params.m_bWriteTags = true;
    // On failure the writer removes the file it made, and the target stays
    // as it was.
    return m_Writer.SaveFragments(fragments, path, params, progress);
}
