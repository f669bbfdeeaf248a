/*
 * Builds the MPEG-4 audio row of the format table from factories for its controller, writer and
 * gain. Also works out which stretches a save by cutting must remove from the source.
 */
#include "engine/formats/mp4/Mp4Format.h"

#include "engine/formats/mp4/AACController.h"
#include "engine/formats/mp4/Mp4FormatWriter.h"
#include "engine/gain/AACGain.h"

namespace {

IFormatController* MakeController()
{
    return new AACController();
}

std::unique_ptr<FormatWriter> MakeWriter(AudioFile& document)
{
    return std::make_unique<Mp4FormatWriter>(document);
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
        // Scans every fragment on each call, so the whole is quadratic in the fragment count.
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
    // For example, fragments at 1000 ms for 2000 ms and at 5000 ms for 1000 ms, in a 10000 ms
    // source, give 0→1000, 3000→2000 and 6000→4000. The last gap runs to the duration.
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
    row.m_pMakeWriter = MakeWriter;
    row.m_pMakeGain = MakeGain;
    row.m_pGetMaxGain = GetMaxGain;
    row.m_nWindowOrder = 1;
    row.m_nWindowLists = kListOpenRoutine | kListSheetAudio;
    row.m_sPartExtension = L".m4a";
    return row;
}
