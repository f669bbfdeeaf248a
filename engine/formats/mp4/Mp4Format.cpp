#include "engine/formats/mp4/Mp4Format.h"

#include "engine/AudioFile.h"

namespace {

bool OutputInfo(AudioFile& document, FileInfoStruct* out)
{
    *out = *document.GetInfo();
    return true;
}

// MPEG-4 output and tags belong to the MPEG-4 controller; until it writes
// them, such a save fails and leaves nothing behind.
bool SaveWhole(AudioFile&, IProgress*)
{
    return false;
}

bool WriteTags(const std::wstring&, AudioFile&)
{
    return false;
}

} // namespace

FormatRow MakeMp4FormatRow()
{
    FormatRow row;
    row.m_nType = FT_AAC;
    row.m_Extensions = {L"m4a", L"m4b", L"m4r", L"aac"};
    row.m_bExtensionDecides = true;
    row.m_pOutputInfo = OutputInfo;
    row.m_pSaveWhole = SaveWhole;
    row.m_pWriteTags = WriteTags;
    row.m_nWindowLists = kListOpenRoutine | kListSheetAudio;
    row.m_sPartExtension = L".m4a";
    return row;
}
