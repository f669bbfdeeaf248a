#include "engine/formats/mp3/Mp3Format.h"

#include "engine/AudioFile.h"
#include "engine/AudioFragment.h"
#include "engine/FileWriter.h"
#include "engine/adapters/Id3TagMapper.h"
#include "engine/formats/mp3/Mp3Controller.h"
#include "engine/formats/mp3/Mp3OutputPlan.h"
#include "engine/formats/mp3/XingHeader.h"
#include "engine/gain/MP3Gain.h"
#include "engine/StringConv.h"

#include <cstring>
#include <vector>
#include <fcntl.h>
#include <sys/stat.h>
#include <unistd.h>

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

std::vector<uint32_t> PlayerFrames(IFormatController& source)
{
    auto* mp3 = dynamic_cast<Mp3Controller*>(&source);
    return mp3 ? mp3->GetScanner()->GetFrames() : std::vector<uint32_t>();
}

bool HoldsAudio(const AudioFragment& fragment)
{
    auto* source = dynamic_cast<Mp3Controller*>(fragment.m_pSource);
    if (!source)
        return fragment.m_nLength > 0;
    Mp3Controller::FrameSpan span;
    return source->GetCopySpan(fragment.m_nStart, fragment.m_nLength, &span) && span.m_nFirst < span.m_nEnd;
}

bool OutputInfo(AudioFile& document, FileInfoStruct* out)
{
    *out = *document.GetInfo();
    return true;
}

// A VBR output needs a Xing frame for players to know the length: one with
// a VBR source, sources of different bitrates, or a self-contained first
// frame that took another bitrate.
bool WriteHeaderPlaceholder(std::fstream& out, AudioFile& document)
{
    Mp3OutputPlan plan;
    if (!plan.Make(document.GetFragments()))
        return false;
    return !(FileWriter::HasVbrSource(&document) || plan.ChangesBitrate()) || WriteXingHeader(out, plan);
}

// A descriptor on the output for the kernel's range copy; -1 (the copy then
// goes through the stream) unless it is a regular file.
int OpenOutput(const std::wstring& path)
{
    const int fd = ::open(ToPath(path).c_str(), O_WRONLY | O_CLOEXEC | O_NOCTTY);
    struct stat st {};
    if (fd >= 0 && (::fstat(fd, &st) != 0 || !S_ISREG(st.st_mode))) {
        ::close(fd);
        return -1;
    }
    return fd;
}

bool WriteAudio(std::fstream& out, const std::wstring& path, AudioFile& document,
                FileInfoStruct* output, IProgress* progress)
{
    Mp3OutputPlan plan;
    if (!plan.Make(document.GetFragments()))
        return false;
    const int fd = OpenOutput(path);
    bool ok = true;
    for (const Mp3OutputPlan::Piece& piece : plan.GetPieces()) {
        if (piece.m_pMp3)
            ok = piece.m_pMp3->WriteFrames(piece.m_Span, piece.m_bJoined ? &piece.m_First : nullptr,
                                           out, fd, progress);
        else
            ok = piece.m_pSource
                 && piece.m_pSource->WriteRange(piece.m_nStartMs, piece.m_nLengthMs, out, output,
                                                progress);
        if (!ok || !out)
            break;
    }
    if (fd >= 0 && ::close(fd) != 0)
        ok = false;
    return ok && static_cast<bool>(out);
}

bool WriteBytes(std::fstream& out, const std::vector<unsigned char>& bytes)
{
    out.write(reinterpret_cast<const char*>(bytes.data()), static_cast<std::streamsize>(bytes.size()));
    return static_cast<bool>(out);
}

// The ID3v2 tag goes into the empty file ahead of the audio, so the part is
// written once; prepended afterwards it cost a second write of every part.
bool WriteLeadingTags(std::fstream& out, AudioFile& document)
{
    return WriteBytes(out, Id3TagMapper::RenderTag(*document.GetInfo(), false));
}

bool WriteTrailingTags(std::fstream& out, AudioFile& document)
{
    out.seekp(0, std::ios::end);
    return static_cast<bool>(out) && WriteBytes(out, Id3TagMapper::RenderTag(*document.GetInfo(), true));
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
    row.m_pOutputInfo = OutputInfo;
    row.m_pWriteHeaderPlaceholder = WriteHeaderPlaceholder;
    row.m_pWriteAudio = WriteAudio;
    row.m_pWriteLeadingTags = WriteLeadingTags;
    row.m_pWriteTrailingTags = WriteTrailingTags;
    row.m_pMakeGain = MakeGain;
    row.m_pGetMaxGain = GetMaxGain;
    row.m_nPlayerKind = PlayerKind::kMpeg;
    row.m_pPlayerFrames = PlayerFrames;
    row.m_nWindowLists = kListOpenPanel | kListOpenRoutine | kListSheetAudio;
    return row;
}
