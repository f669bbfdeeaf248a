/*
 * Builds the WAV row of the format table: a header sniffer, the parser as controller, a writer and
 * a gain, and the PCM facts for playback. It also supplies the byte count a fragment's range copy
 * reads, which decides whether a fragment holds audio.
 */
#include "engine/formats/wav/WavFormat.h"

#include "engine/AudioFragment.h"
#include "engine/formats/wav/WavFormatWriter.h"
#include "engine/formats/wav/WavParser.h"
#include "engine/gain/WAVGain.h"

#include <cstring>

namespace {

bool Sniff(const unsigned char* head, size_t size)
{
    // Needs 15 bytes: "RIFF" at 0 and "WAVEfmt" at bytes 8 through 14; the four size bytes between
    // are not checked.
    return size >= 15 && std::memcmp(head, "RIFF", 4) == 0 && std::memcmp(head + 8, "WAVEfmt", 7) == 0;
}

IFormatController* MakeController()
{
    return new WavParser();
}

// The source bytes a fragment's range copy reads: whole frames of the data
// chunk, up to its last frame for a range that reaches the end.
int64_t FragmentSize(const AudioFragment& fragment)
{
    const FileInfoStruct* info = fragment.m_pSource ? fragment.m_pSource->GetFileInfo() : nullptr;
    if (!info)
        return 0;
    const int64_t frame = WavParser::FrameSize(*info);
    const int rate = info->m_nSampleRate;
    if (frame <= 0 || rate <= 0)
        return 0;
    const int64_t end = static_cast<int64_t>(info->m_nDataOffset + WavParser::AudioBytes(*info));
    // For example, take stereo 16-bit audio at 44100 Hz with data at 44. The frame is 4 bytes, a
    // 1000 ms start is frame 44100, and begin is 176444.
    const int64_t begin = frame * WavParser::FrameAtMs(fragment.m_nStart, rate)
                          + static_cast<int64_t>(info->m_nDataOffset);
    if (begin > end)
        return 0;
    // A range reaching the duration takes every remaining frame rather than the rounded count, so
    // trailing frames are not lost.
    if (static_cast<int64_t>(fragment.m_nStart) + fragment.m_nLength >= static_cast<int64_t>(info->m_nDuration))
        return end - begin;
    // Continuing the example, 500 ms is 66150 − 44100 = 22050 frames, or 88200 bytes. This is cut
    // back to the data's end if longer.
    const int64_t length = frame * WavParser::FrameCount(fragment.m_nStart, fragment.m_nLength, rate);
    return begin + length <= end ? length : end - begin;
}

// A range that meets no frame's start (below 1 ms a frame, or past the
// end) writes no audio.
bool HoldsAudio(const AudioFragment& fragment)
{
    return FragmentSize(fragment) > 0;
}

std::unique_ptr<FormatWriter> MakeWriter(AudioFile& document)
{
    return std::make_unique<WavFormatWriter>(document);
}

std::unique_ptr<IGain> MakeGain()
{
    return std::make_unique<WAVGain>();
}

void PlayerFacts(IFormatController& source, PlaybackSource* out)
{
    auto* wav = dynamic_cast<WavParser*>(&source);
    if (!wav)
        return;
    const FileInfoStruct& info = *wav->GetFileInfo();
    out->m_Pcm.m_nDataOffset = info.m_nDataOffset;
    out->m_Pcm.m_nDataBytes = WavParser::AudioBytes(info);
    out->m_Pcm.m_nSampleRate = info.m_nSampleRate;
    out->m_Pcm.m_nChannels = info.m_nChannels;
    // Bytes per sample in whole bytes; for example, 24 bits give 3.
    out->m_Pcm.m_nSampleBytes = info.m_nBitsPerSample / 8;
    out->m_Pcm.m_bFloat = wav->IsFloat();
}

} // namespace

FormatRow MakeWavFormatRow()
{
    FormatRow row;
    row.m_nType = FT_WAV;
    row.m_Extensions = {L"wav", L"wave"};
    row.m_pSniff = Sniff;
    row.m_pMakeController = MakeController;
    row.m_bCreatable = true;
    row.m_pFragmentSize = FragmentSize;
    row.m_pHoldsAudio = HoldsAudio;
    row.m_pMakeWriter = MakeWriter;
    row.m_pMakeGain = MakeGain;
    row.m_nPlayerKind = PlayerKind::kPcm;
    row.m_pPlayerFacts = PlayerFacts;
    row.m_nWindowOrder = 2;
    row.m_nWindowLists = kListOpenPanel | kListOpenRoutine | kListSheetAudio;
    return row;
}
