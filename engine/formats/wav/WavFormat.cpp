#include "engine/formats/wav/WavFormat.h"

#include "engine/AudioFile.h"
#include "engine/AudioFragment.h"
#include "engine/formats/wav/WavHeader.h"
#include "engine/formats/wav/WavParser.h"
#include "engine/gain/WAVGain.h"

#include <cstring>

namespace {

constexpr size_t kHeaderSize = WavHeader::kSize;

bool Sniff(const unsigned char* head, size_t size)
{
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
    const int64_t begin = frame * WavParser::FrameAtMs(fragment.m_nStart, rate) + static_cast<int64_t>(info->m_nDataOffset);
    if (begin > end)
        return 0;
    if (static_cast<int64_t>(fragment.m_nStart) + fragment.m_nLength >= static_cast<int64_t>(info->m_nDuration))
        return end - begin;
    const int64_t length = frame * WavParser::FrameCount(fragment.m_nStart, fragment.m_nLength, rate);
    return begin + length <= end ? length : end - begin;
}

// A range that meets no frame's start (below 1 ms a frame, or past the
// end) writes no audio.
bool HoldsAudio(const AudioFragment& fragment)
{
    return FragmentSize(fragment) > 0;
}

bool OutputInfo(AudioFile& document, FileInfoStruct* out)
{
    return document.GetWavOutputInfo(out);
}

// Room for the header, written once the audio is.
bool WriteHeaderPlaceholder(std::fstream& out, AudioFile&)
{
    const char zeros[kHeaderSize] = {};
    out.write(zeros, kHeaderSize);
    return static_cast<bool>(out);
}

// The 44-byte header of PCM output: a float source was written as 32-bit
// integers, so the tag is always 1.
bool WriteFinalHeader(std::fstream& out, AudioFile&, const FileInfoStruct& output)
{
    out.clear();
    out.seekg(0, std::ios::end);
    const std::streamoff end = out.tellg();
    // The 32-bit sizes cannot describe a larger file.
    if (end < static_cast<std::streamoff>(kHeaderSize) || end > static_cast<std::streamoff>(0xFFFFFFFFll))
        return false;
    const uint32_t size = static_cast<uint32_t>(end);
    WavHeader header;
    header.m_nChannels = output.m_nChannels;
    header.m_nSampleRate = static_cast<uint32_t>(output.m_nSampleRate);
    header.m_nBitsPerSample = output.m_nBitsPerSample;
    header.m_nDataBytes = size - static_cast<uint32_t>(kHeaderSize);
    const std::array<uint8_t, WavHeader::kSize> h = header.Bytes();
    out.seekp(0);
    if (!out)
        return false;
    out.write(reinterpret_cast<const char*>(h.data()), kHeaderSize);
    out.flush();
    return static_cast<bool>(out);
}

std::unique_ptr<IGain> MakeGain()
{
    return std::make_unique<WAVGain>();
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
    row.m_pOutputInfo = OutputInfo;
    row.m_pWriteHeaderPlaceholder = WriteHeaderPlaceholder;
    row.m_pWriteFinalHeader = WriteFinalHeader;
    row.m_pMakeGain = MakeGain;
    row.m_nPlayerKind = PlayerKind::kPcm;
    row.m_nWindowOrder = 2;
    row.m_nWindowLists = kListOpenPanel | kListOpenRoutine | kListSheetAudio;
    return row;
}
