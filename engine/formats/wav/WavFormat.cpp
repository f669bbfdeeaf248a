#include "engine/formats/wav/WavFormat.h"

#include "engine/AudioFile.h"

#include <cstring>

namespace {

bool Sniff(const unsigned char* head, size_t size)
{
    return size >= 15 && std::memcmp(head, "RIFF", 4) == 0 && std::memcmp(head + 8, "WAVEfmt", 7) == 0;
}

bool OutputInfo(AudioFile& document, FileInfoStruct* out)
{
    return document.GetWavOutputInfo(out);
}

// WAV output (44 bytes of room for the header, finished once the audio is
// written) comes with the WAV controller's range copy; until then such a
// save fails and leaves nothing behind.
bool WriteHeaderPlaceholder(std::fstream&, AudioFile&)
{
    return false;
}

bool WriteFinalHeader(std::fstream&, AudioFile&, const FileInfoStruct&)
{
    return false;
}

} // namespace

FormatRow MakeWavFormatRow()
{
    FormatRow row;
    row.m_nType = FT_WAV;
    row.m_Extensions = {L"wav", L"wave"};
    row.m_pSniff = Sniff;
    row.m_bCreatable = true;
    row.m_pOutputInfo = OutputInfo;
    row.m_pWriteHeaderPlaceholder = WriteHeaderPlaceholder;
    row.m_pWriteFinalHeader = WriteFinalHeader;
    return row;
}
