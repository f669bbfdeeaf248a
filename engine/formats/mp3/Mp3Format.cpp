#include "engine/formats/mp3/Mp3Format.h"

#include "engine/AudioFile.h"
#include "engine/AudioFragment.h"
#include "engine/adapters/Id3TagMapper.h"
#include "engine/formats/mp3/Mp3Controller.h"
#include "engine/formats/mp3/XingHeader.h"
#include "engine/gain/MP3Gain.h"

#include <cstring>

namespace {

bool Sniff(const unsigned char* head, size_t size)
{
    if (size < 3)
        return false;
    return (head[0] == 0xFF && head[1] >= 0xE0) || std::memcmp(head, "ID3", 3) == 0;
}

IFormatController* MakeController()
{
    return new Mp3Controller();
}

bool OutputInfo(AudioFile& document, FileInfoStruct* out)
{
    *out = *document.GetInfo();
    return true;
}

bool HasVbrFragment(AudioFile& document)
{
    for (const AudioFragment& fragment : document.GetFragments())
        if (fragment.m_pSource && fragment.m_pSource->GetFileInfo()->m_bVBR)
            return true;
    return false;
}

// A VBR source needs a Xing frame for players to know the length.
bool WriteHeaderPlaceholder(std::fstream& out, AudioFile& document)
{
    return !HasVbrFragment(document) || WriteXingHeader(out, document.GetFragments());
}

bool WriteTags(const std::wstring& path, AudioFile& document)
{
    return Id3TagMapper::WriteTags(path, *document.GetInfo());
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
    row.m_pOutputInfo = OutputInfo;
    row.m_pWriteHeaderPlaceholder = WriteHeaderPlaceholder;
    row.m_pWriteTags = WriteTags;
    row.m_pMakeGain = MakeGain;
    row.m_pGetMaxGain = GetMaxGain;
    row.m_nWindowLists = kListOpenPanel | kListOpenRoutine | kListSheetAudio;
    return row;
}
