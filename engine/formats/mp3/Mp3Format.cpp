/*
 * Builds the MP3 row of the format table. MakeMp3FormatRow wires in the sniffer, the factories for
 * the controller, writer and gain, and the hooks that answer fragment and playback questions
 * through Mp3Controller.
 */
#include "engine/formats/mp3/Mp3Format.h"

#include "engine/AudioFragment.h"
#include "engine/formats/mp3/Mp3Controller.h"
#include "engine/formats/mp3/Mp3FormatWriter.h"
#include "engine/formats/mp3/MpegHeader.h"
#include "engine/gain/MP3Gain.h"

#include <cstring>
#include <vector>

namespace {

bool Sniff(const unsigned char* head, size_t size)
{
    // At least three bytes are needed. The first two go into the top half of a 32-bit word for
    // HasSync, with the lower half zero; "ID3" instead marks a leading tag.
    if (size < 3)
        return false;
    // A frame's sync bits (0xFF, then a byte of 0xE0 or more), or a tag.
    const uint32_t start = (static_cast<uint32_t>(head[0]) << 24) | (static_cast<uint32_t>(head[1]) << 16);
    return MpegHeader::HasSync(start) || std::memcmp(head, "ID3", 3) == 0;
}

IFormatController* MakeController()
{
    return new Mp3Controller();
}

void PlayerFacts(IFormatController& source, PlaybackSource* out)
{
    // Only MP3 sources hand the player their scanner's frame offsets; for any other source, out is
    // left as it is.
    if (auto* mp3 = dynamic_cast<Mp3Controller*>(&source))
        out->m_FrameOffsets = mp3->GetScanner()->GetFrames();
}

bool HoldsAudio(const AudioFragment& fragment)
{
    auto* source = dynamic_cast<Mp3Controller*>(fragment.m_pSource);
    // Fragments whose source is not MP3, including a null source, count as audio when their length
    // is positive. MP3 ones need a non-empty copy span, that is, at least one whole frame.
    if (!source)
        return fragment.m_nLength > 0;
    Mp3Controller::FrameSpan span;
    return source->GetCopySpan(fragment.m_nStart, fragment.m_nLength, &span) && span.m_nFirst < span.m_nEnd;
}

std::unique_ptr<FormatWriter> MakeWriter(AudioFile& document)
{
    return std::make_unique<Mp3FormatWriter>(document);
}

std::unique_ptr<IGain> MakeGain()
{
    return std::make_unique<MP3Gain>();
}

bool GetMaxGain(AudioFile* document, int startMs, int lengthMs, double& dB)
{
    return MP3Gain::GetMaxGain(document, startMs, lengthMs, &dB);
}

} // namespace

FormatRow MakeMp3FormatRow()
{
    FormatRow row;
    row.m_nType = FT_MP3;
    row.m_Extensions = {L"mp3"};
    row.m_pSniff = Sniff;
    row.m_pMakeController = MakeController;
    row.m_bCreatable = true;
    row.m_pFragmentSize = Mp3FragmentSize;
    row.m_pHoldsAudio = HoldsAudio;
    row.m_pMakeWriter = MakeWriter;
    row.m_pMakeGain = MakeGain;
    row.m_pGetMaxGain = GetMaxGain;
    row.m_nPlayerKind = PlayerKind::kMpeg;
    row.m_pPlayerFacts = PlayerFacts;
    row.m_nWindowLists = kListOpenPanel | kListOpenRoutine | kListSheetAudio;
    return row;
}
