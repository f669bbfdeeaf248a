#include "engine/formats/mp4/Mp4Format.h"

#include "engine/AudioFile.h"
#include "engine/StringConv.h"
#include "engine/adapters/Mp4Tags.h"
#include "engine/formats/mp4/AACController.h"
#include "engine/gain/AACGain.h"

#include <boost/filesystem.hpp>

#include <algorithm>
#include <fstream>
#include <limits>

namespace {

IFormatController* MakeController()
{
    return new AACController();
}

bool OutputInfo(AudioFile& document, FileInfoStruct* out)
{
    *out = *document.GetInfo();
    return true;
}

bool Cut(AudioFile& document, IProgress* progress)
{
    const std::vector<AudioFragment> fragments = document.GetFragments();
    if (fragments.empty())
        return true;
    if (fragments.size() == 1) {
        const AudioFragment& only = fragments.front();
        if (!only.m_pSource)
            return false;
        FileInfoStruct output;
        if (!document.GetOutputInfo(&output))
            return false;
        // Not opened: a controller that really copies MPEG-4 audio opens
        // its output itself.
        std::fstream stream;
        return only.m_pSource->WriteRange(only.m_nStart, only.m_nLength, stream, &output, progress);
    }
    AACController* first = dynamic_cast<AACController*>(fragments.front().m_pSource);
    if (!first)
        return false;
    const int duration = static_cast<int>(std::min<unsigned>(first->GetFileInfo()->m_nDuration,
                                                             unsigned(std::numeric_limits<int>::max())));
    return first->RemoveRanges(Mp4RangesToRemove(fragments, duration), document.GetInfo()->m_sPath);
}

// The placeholder controller writes nothing: a save that leaves no bytes
// behind is no saved part.
bool SaveWhole(AudioFile& document, IProgress* progress)
{
    if (document.GetInfo()->m_nType != FT_AAC || !Cut(document, progress))
        return false;
    boost::system::error_code ec;
    const auto size = boost::filesystem::file_size(ToPath(document.GetInfo()->m_sPath), ec);
    return !ec && size > 0;
}

bool WriteTags(const std::wstring& path, AudioFile& document)
{
    if (document.GetInfo()->m_nType != FT_AAC)
        return false;
    return Mp4Tags::WriteItems(path, *document.GetInfo());
}

std::unique_ptr<IGain> MakeGain()
{
    return std::make_unique<AACGain>();
}

bool GetMaxGain(AudioFile* document, int startMs, int lengthMs, double& dB)
{
    return AACGain::GetMaxGain(document, startMs, lengthMs, &dB);
}

} // namespace

std::map<int, int> Mp4RangesToRemove(const std::vector<AudioFragment>& fragments, int duration)
{
    // The smallest start at or after `from`, or the duration when smaller.
    auto nextStart = [&](int from) {
        int next = duration;
        for (const AudioFragment& f : fragments)
            if (f.m_nStart >= from && f.m_nStart < next)
                next = f.m_nStart;
        return next;
    };
    std::map<int, int> ranges;
    const int head = nextStart(0);
    if (head > 0)
        ranges.emplace(0, head);
    for (const AudioFragment& f : fragments) {
        const int end = f.m_nStart + f.m_nLength;
        const int next = nextStart(end);
        if (next > end)
            ranges.emplace(end, next - end);
    }
    return ranges;
}

FormatRow MakeMp4FormatRow()
{
    FormatRow row;
    row.m_nType = FT_AAC;
    row.m_Extensions = {L"m4a", L"m4b", L"m4r", L"aac"};
    row.m_bExtensionDecides = true;
    row.m_pMakeController = MakeController;
    row.m_pOutputInfo = OutputInfo;
    row.m_pSaveWhole = SaveWhole;
    row.m_pWriteTags = WriteTags;
    row.m_pMakeGain = MakeGain;
    row.m_pGetMaxGain = GetMaxGain;
    row.m_nWindowOrder = 1;
    row.m_nWindowLists = kListOpenRoutine | kListSheetAudio;
    row.m_sPartExtension = L".m4a";
    return row;
}
