/*
 * Keeps one document as an ordered edit list of time ranges (fragments) over shared format
 * controllers, and derives the document's facts from that list. Insert and remove split, trim or
 * drop fragments. They find the place by walking the list with a position made relative to each
 * fragment's start, then recompute duration, size and format facts. With the undo flag set, an
 * edit first stores a copy of the whole list in the undo history, so the sources that copy names
 * stay held. Without it, sources that no fragment names any more go back to the application's
 * registry. Waveform and range queries walk the list the same way and hand each covered piece to
 * its source.
 */
#include "engine/AudioFile.h"

#include "engine/ControllerRegistry.h"
#include "engine/SplitApp.h"
#include "engine/SplitFragment.h"
#include "engine/UndoManager.h"
#include "engine/formats/IFormatController.h"
#include "engine/formats/FormatTable.h"

#include <algorithm>
#include <cstdint>

namespace {

// The registry deletes the controller only when its installed use check reports no remaining user,
// so a call here can leave the source open.
void ReleaseSource(IFormatController* source)
{
    GetSplitApp()->GetRegistry()->Release(source);
}

// Compares by pointer, so two controllers on the same file count as different sources.
bool NamesSource(const std::vector<AudioFragment>& fragments, const IFormatController* source)
{
    return std::any_of(fragments.begin(), fragments.end(),
                       [source](const AudioFragment& f) { return f.m_pSource == source; });
}

// False for a null source or one without file facts.
bool IsWavSource(IFormatController* source)
{
    const FileInfoStruct* info = source ? source->GetFileInfo() : nullptr;
    return info && info->m_nType == FT_WAV;
}

} // namespace

AudioFile::AudioFile(int id, const std::wstring& path, const std::wstring& name)
    : m_nId(id)
    , m_pUndoManager(new UndoManager(this))
{
    m_Info.m_sPath = path;
    m_Info.m_sName = name;
}

AudioFile::~AudioFile()
{
    // The history goes first: it releases what only it still named.
    delete m_pUndoManager;
    // Uses and SaveUndoState test this pointer, so clearing it keeps both off the deleted history
    // while Clear releases the sources below.
    m_pUndoManager = nullptr;
    Clear(true);
}

bool AudioFile::TestPartName(const std::wstring&) const
{
    // No name is reported as a part name, whatever it is given.
    return false;
}

void AudioFile::AppendFragment(IFormatController* source, int start, int length, bool undo)
{
    // A negative position always takes the append branch of InsertFragment.
    InsertFragment(-1, source, start, length, undo);
}

void AudioFile::InsertFragment(int positionMs, IFormatController* source, std::pair<int, int> range, bool undo)
{
    // The pair carries the start in the source first and the length second.
    InsertFragment(positionMs, source, range.first, range.second, undo);
}

void AudioFile::InsertFragment(int positionMs, IFormatController* source, int start, int length, bool undo)
{
    // Rejected input saves no undo record.
    if (!source || start < 0 || length < 0)
        return;
    if (undo)
        SaveUndoState(L"Paste");

    const AudioFragment inserted{source, start, length};
    bool changed = false;
    // A negative position, or one at or past the document's length, appends; the comparison is
    // made in 64 bits so the signed position and the unsigned duration are not mixed.
    if (positionMs < 0 || static_cast<int64_t>(positionMs) >= static_cast<int64_t>(m_Info.m_nDuration)) {
        m_Fragments.push_back(inserted);
        changed = true;
    } else {
        // q counts down through the fragments until it falls inside one. For example, with lengths
        // 1000 and 500 and position 1200, q is left at 200 in the second fragment. That fragment
        // becomes a 200 ms head, the new fragment, and a 300 ms tail starting 200 ms later in the
        // same source.
        int q = positionMs;
        for (size_t i = 0; i < m_Fragments.size(); ++i) {
            const AudioFragment f = m_Fragments[i];
            if (q >= f.m_nLength) {
                q -= f.m_nLength;
                continue;
            }
            std::vector<AudioFragment> pieces;
            if (q > 0)
                pieces.push_back({f.m_pSource, f.m_nStart, q});
            if (length > 0)
                pieces.push_back(inserted);
            if (f.m_nLength - q > 0)
                pieces.push_back({f.m_pSource, f.m_nStart + q, f.m_nLength - q});
            // Nothing of length 0 at a fragment's start leaves the list as it was.
            changed = !(pieces.size() == 1 && pieces[0] == f);
            m_Fragments.erase(m_Fragments.begin() + static_cast<std::ptrdiff_t>(i));
            m_Fragments.insert(m_Fragments.begin() + static_cast<std::ptrdiff_t>(i), pieces.begin(), pieces.end());
            break;
        }
    }
    // An unchanged list keeps its facts and modified flag.
    if (!changed)
        return;

    const FileInfoStruct* sourceInfo = m_Fragments.size() == 1 ? m_Fragments[0].m_pSource->GetFileInfo() : nullptr;
    if (sourceInfo) {
        // A document of one fragment takes over its source's facts and tags.
        const std::wstring path = m_Info.m_sPath;
        const std::wstring altPath = m_Info.m_sAltPath;
        const std::wstring name = m_Info.m_sName;
        m_Info = *sourceInfo;
        m_Info.m_sPath = path;
        m_Info.m_sAltPath = altPath;
        m_Info.m_sName = name;
        // A part of the source keeps its own length and size, or later edits
        // and saves would see the whole source.
        const AudioFragment& only = m_Fragments[0];
        // For example, a fragment starting at 0 whose length equals a 60000 ms source duration is
        // the whole source; one starting at 1000, or a shorter one, is a part.
        const bool wholeSource = only.m_nStart == 0
                                 && static_cast<int64_t>(only.m_nLength)
                                        == static_cast<int64_t>(sourceInfo->m_nDuration);
        if (!wholeSource) {
            m_Info.m_nDuration = static_cast<unsigned int>(only.m_nLength);
            // The size comes from the format's own per-fragment measure.
            m_Info.m_nSize = GetFragmentSize(only);
        }
    } else {
        // Several fragments, or one whose source has no facts, are summed through UpdateInfo.
        UpdateInfo();
        m_bModified = true;
    }
}

void AudioFile::Remove(int startMs, int lengthMs, bool undo)
{
    // Empty, negative or out-of-document ranges are ignored before any undo record is made.
    if (startMs < 0 || lengthMs <= 0 || static_cast<int64_t>(startMs) >= static_cast<int64_t>(m_Info.m_nDuration))
        return;
    if (undo)
        SaveUndoState(L"Remove");

    // Taken before the edit, so sources whose last fragment is removed can still be found and
    // released.
    const std::vector<IFormatController*> before = GetSources();
    // r is relative to the current fragment's start; negative once the
    // removed range has begun in an earlier fragment.
    int64_t r = startMs;
    const int64_t b = lengthMs;
    // For example, with lengths 1000 and 500, removing 400 from 800 cuts the first fragment to 800
    // and makes r -200. In the second fragment r + b is 200, so its start moves on by 200 and 300
    // ms remain.
    for (size_t i = 0; i < m_Fragments.size(); ++i) {
        AudioFragment& f = m_Fragments[i];
        const int64_t len = f.m_nLength;
        // Fragments wholly before the range only move r on; fragments without a source are passed
        // over the same way and never cut.
        if (r >= len || !f.m_pSource) {
            r -= len;
            continue;
        }
        if (r + b <= len) {
            // The range lies inside this fragment, so it splits into a head of length r and a tail
            // after the range; an r of 0 leaves an empty head that the erase below drops.
            if (r >= 0) {
                const AudioFragment tail{f.m_pSource, static_cast<int>(f.m_nStart + r + b),
                                         static_cast<int>(len - r - b)};
                f.m_nLength = static_cast<int>(r);
                m_Fragments.insert(m_Fragments.begin() + static_cast<std::ptrdiff_t>(i) + 1, tail);
            } else {
                f.m_nStart = static_cast<int>(f.m_nStart + r + b);
                f.m_nLength = static_cast<int>(len - r - b);
            }
            break;
        }
        // The range runs past this fragment: the fragment it began in keeps its head, and one it
        // covers whole drops to length 0.
        f.m_nLength = r >= 0 ? static_cast<int>(r) : 0;
        r -= len;
    }
    // Fragments cut to nothing are dropped in one pass after the walk, so the indices used during
    // the walk stay valid.
    std::erase_if(m_Fragments, [](const AudioFragment& f) { return f.m_nLength == 0; });

    // With undo the new record still names the sources.
    if (!undo) {
        for (IFormatController* source : before) {
            if (!NamesSource(m_Fragments, source))
                ReleaseSource(source);
        }
    }
    UpdateInfo();
    m_bModified = true;
}

// Saves no undo record, so a source that only the removed fragment named is released at once.
void AudioFile::RemoveFragment(int index)
{
    if (index < 0 || index >= static_cast<int>(m_Fragments.size()))
        return;
    const std::vector<IFormatController*> before = GetSources();
    m_Fragments.erase(m_Fragments.begin() + index);
    for (IFormatController* source : before) {
        if (!NamesSource(m_Fragments, source))
            ReleaseSource(source);
    }
    UpdateInfo();
    m_bModified = true;
}

void AudioFile::Clear(bool releaseSources)
{
    const std::vector<IFormatController*> sources = GetSources();
    // The list is emptied first, so the registry no longer sees this document
    // among the users of the sources it releases.
    m_Fragments.clear();
    if (releaseSources) {
        for (IFormatController* source : sources)
            ReleaseSource(source);
    }
    UpdateInfo();
}

void AudioFile::SaveUndoState(const std::wstring& description)
{
    if (!m_pUndoManager)
        return;
    // The record holds a copy of the whole fragment list as it is before the edit that follows.
    UndoRecord record;
    record.m_nKind = 0;
    record.m_Fragments = m_Fragments;
    record.m_sDescription = description;
    record.m_nGroup = -1;
    m_pUndoManager->SaveState(record);
}

std::vector<AudioFragment> AudioFile::GetRange(int startMs, int lengthMs) const
{
    std::vector<AudioFragment> out;
    // A negative length would give fragments of negative length.
    if (lengthMs < 0)
        return out;
    // a is the start relative to the current fragment until it falls inside one, and b is the
    // length still wanted. For example, lengths 1000 and 500 with GetRange(800, 400) give the
    // first fragment from 800 for 200 ms and the second from 0 for 200 ms.
    int64_t a = startMs;
    int64_t b = lengthMs;
    // Each fragment is taken by value, so trimming it changes only the copy returned.
    for (AudioFragment c : m_Fragments) {
        int64_t len = c.m_nLength;
        if (a >= 0 && a < len) {
            c.m_nStart = static_cast<int>(c.m_nStart + a);
            len -= a;
            c.m_nLength = static_cast<int>(len);
            // Once inside the range a is kept negative and only falls further, so every later
            // fragment counts as covered.
            a = -1;
        }
        a -= len;
        if (a >= 0)
            continue;
        if (b <= len) {
            c.m_nLength = static_cast<int>(b);
            out.push_back(c);
            break;
        }
        out.push_back(c);
        b -= len;
    }
    return out;
}

int64_t AudioFile::GetFragmentSize(const AudioFragment& fragment)
{
    if (!fragment.m_pSource)
        return 0;
    // Each format measures the bytes of its own frames or samples; a source
    // of any other kind counts as 0.
    const FileInfoStruct* info = fragment.m_pSource->GetFileInfo();
    const FormatRow* row = info ? FindFormat(info->m_nType) : nullptr;
    return row && row->m_pFragmentSize ? row->m_pFragmentSize(fragment) : 0;
}

std::vector<IFormatController*> AudioFile::GetSources() const
{
    std::vector<IFormatController*> sources;
    for (const AudioFragment& f : m_Fragments) {
        if (f.m_pSource && std::find(sources.begin(), sources.end(), f.m_pSource) == sources.end())
            sources.push_back(f.m_pSource);
    }
    return sources;
}

SourceIdentity AudioFile::OpenedFileAt(const std::wstring& path) const
{
    for (IFormatController* source : GetSources()) {
        const SourceIdentity opened = source->GetSourceIdentity();
        if (opened.IsRecorded() && opened.IsAt(path))
            return opened;
    }
    return {};
}

bool AudioFile::Uses(const IFormatController* source) const
{
    if (!source)
        return false;
    if (NamesSource(m_Fragments, source))
        return true;
    return m_pUndoManager && m_pUndoManager->References(source);
}

bool AudioFile::GetWaveform(int startMs, int endMs, std::vector<GraphSample>* out, int points, double msPerPoint)
{
    // A negative start, an end at or before 0, or a reversed span returns false with nothing
    // appended.
    if (!out || startMs > endMs || startMs < 0 || endMs <= 0)
        return false;
    // Samples are appended after whatever out already held; first marks where this call's samples
    // begin.
    const size_t first = out->size();
    const int64_t span = static_cast<int64_t>(endMs) - startMs;
    int64_t s = startMs;
    int64_t e = endMs;
    bool result = false;
    for (const AudioFragment& f : m_Fragments) {
        const int64_t len = f.m_nLength;
        // s and e are made relative to each fragment; fragments ending at or before the start, and
        // those without a source, are passed over.
        if (len <= s || !f.m_pSource) {
            s -= len;
            e -= len;
            continue;
        }
        // In the first covered fragment s may be positive; in later ones it is negative, so
        // reading starts at the fragment's own start.
        const int64_t from = f.m_nStart + std::max<int64_t>(s, 0);
        int64_t to = 0;
        int64_t n = 0;
        const bool holdsEnd = e <= len;
        // A fragment that the end lies past gets points in proportion to its share of the span;
        // for example, 100 points over 1000 ms give a 333 ms piece 33 points.
        if (!holdsEnd) {
            to = f.m_nStart + len;
            // 64-bit: an hour at one point per 400 ms overflows int here.
            n = span == 0 ? 0 : (to - from) * points / span;
        } else {
            to = f.m_nStart + e;
            // The fragment holding the end gets the points still missing, counted from what the
            // sources actually returned, so earlier rounding down is made up here.
            n = static_cast<int64_t>(points) - static_cast<int64_t>(out->size() - first);
            n = std::max<int64_t>(n, 0);
        }
        std::vector<GraphSample> part;
        // Each call's result overwrites the last, so the value returned is that of the last source
        // read.
        result = f.m_pSource->GetWaveform(static_cast<int>(from), static_cast<int>(to), &part, static_cast<int>(n),
                                          msPerPoint);
        out->insert(out->end(), part.begin(), part.end());
        if (holdsEnd)
            break;
        s -= len;
        e -= len;
    }
    return result;
}

void AudioFile::UpdateInfo()
{
    // Format facts come from the first fragment's source alone; an empty list leaves them as they
    // were.
    if (!m_Fragments.empty() && m_Fragments.front().m_pSource) {
        if (const FileInfoStruct* src = m_Fragments.front().m_pSource->GetFileInfo()) {
            m_Info.m_nChannels = src->m_nChannels;
            m_Info.m_sChannelMode = src->m_sChannelMode;
            m_Info.m_nType = src->m_nType;
            m_Info.m_nLayer = src->m_nLayer;
            m_Info.m_sVersion = src->m_sVersion;
            m_Info.m_nVersion = src->m_nVersion;
            m_Info.m_nSampleRate = src->m_nSampleRate;
            m_Info.m_nBitrate = src->m_nBitrate;
        }
    }
    m_Info.m_nSize = 0;
    m_Info.m_nDuration = 0;
    m_Info.m_bVBR = false;
    // Duration and size are summed over all fragments, and the document counts as VBR when any of
    // its sources is.
    for (const AudioFragment& f : m_Fragments) {
        m_Info.m_nDuration += static_cast<unsigned int>(f.m_nLength);
        m_Info.m_nSize += GetFragmentSize(f);
        if (f.m_pSource) {
            const FileInfoStruct* src = f.m_pSource->GetFileInfo();
            if (src && src->m_bVBR)
                m_Info.m_bVBR = true;
        }
    }
}

void AudioFile::SetTags(const SplitFragment& fragment)
{
    // Only the non-empty fields of the split fragment replace the document's tags.
    if (!fragment.m_sTitle.empty())
        m_Info.m_sTitle = fragment.m_sTitle;
    if (!fragment.m_sPerformer.empty())
        m_Info.m_sArtist = fragment.m_sPerformer;
    if (!fragment.m_sAlbum.empty())
        m_Info.m_sAlbum = fragment.m_sAlbum;
    if (!fragment.m_sDate.empty())
        m_Info.m_sYear = fragment.m_sDate;
}

void AudioFile::CopyTags(const FileInfoStruct& info)
{
    CopyTagTexts(info, &m_Info);
}

bool AudioFile::HasUniformType() const
{
    // An empty list counts as uniform; a fragment without a source or facts makes the list not
    // uniform.
    if (m_Fragments.empty())
        return true;
    IFormatController* first = m_Fragments.front().m_pSource;
    const FileInfoStruct* firstInfo = first ? first->GetFileInfo() : nullptr;
    if (!firstInfo)
        return false;
    for (const AudioFragment& f : m_Fragments) {
        const FileInfoStruct* info = f.m_pSource ? f.m_pSource->GetFileInfo() : nullptr;
        if (!info || info->m_nType != firstInfo->m_nType)
            return false;
    }
    return true;
}

bool AudioFile::GetOutputInfo(FileInfoStruct* out)
{
    // A writer is asked for output facts only when every fragment shares one type.
    if (!out || !HasUniformType())
        return false;
    return MakeFormatWriter(*this)->OutputInfo(out);
}

bool AudioFile::GetWavOutputInfo(FileInfoStruct* out) const
{
    if (!out)
        return false;
    // While out's name is empty, the WAV source's facts are copied whole; after that, sources only
    // raise channels, rate and bit depth. For example, mono 44100 Hz 16-bit followed by stereo
    // 48000 Hz 24-bit gives 2, 48000 and 24. Any non-WAV fragment returns false, and an empty list
    // returns true with out untouched.
    for (const AudioFragment& f : m_Fragments) {
        if (!IsWavSource(f.m_pSource))
            return false;
        const FileInfoStruct* src = f.m_pSource->GetFileInfo();
        if (out->m_sName.empty()) {
            *out = *src;
        } else {
            out->m_nChannels = std::max(out->m_nChannels, src->m_nChannels);
            out->m_nSampleRate = std::max(out->m_nSampleRate, src->m_nSampleRate);
            out->m_nBitsPerSample = std::max(out->m_nBitsPerSample, src->m_nBitsPerSample);
        }
    }
    return true;
}
