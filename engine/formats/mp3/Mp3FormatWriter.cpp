#include "engine/formats/mp3/Mp3FormatWriter.h"

#include "engine/AudioFile.h"
#include "engine/StringConv.h"
#include "engine/adapters/Id3TagMapper.h"
#include "engine/formats/FormatTable.h"
#include "engine/formats/mp3/XingHeader.h"

#include <vector>
#include <fcntl.h>
#include <sys/stat.h>
#include <unistd.h>

namespace {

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

bool WriteBytes(std::fstream& out, const std::vector<unsigned char>& bytes)
{
    out.write(reinterpret_cast<const char*>(bytes.data()), static_cast<std::streamsize>(bytes.size()));
    return static_cast<bool>(out);
}

} // namespace

Mp3FormatWriter::Mp3FormatWriter(AudioFile& document) : FormatWriter(document) {}

const Mp3OutputPlan* Mp3FormatWriter::Plan()
{
    if (!m_bPlanned) {
        m_bPlanned = true;
        m_bPlanMade = m_Plan.Make(Fragments());
    }
    return m_bPlanMade ? &m_Plan : nullptr;
}

bool Mp3FormatWriter::OutputInfo(FileInfoStruct* out)
{
    *out = *Document().GetInfo();
    return true;
}

// The plan's copy readings answer for the MP3 fragments; a plan that cannot
// be made leaves the question to each fragment, as if there were none.
bool Mp3FormatWriter::HoldsAudio()
{
    const Mp3OutputPlan* plan = Plan();
    if (!plan)
        return FormatWriter::HoldsAudio();
    const std::vector<Mp3OutputPlan::Piece>& pieces = plan->GetPieces();
    const std::vector<AudioFragment>& fragments = Fragments();
    for (size_t i = 0; i < pieces.size(); ++i) {
        const Mp3OutputPlan::Piece& piece = pieces[i];
        const bool holds = piece.m_pMp3 ? piece.m_nLengthMs > 0 && piece.m_Span.m_nFirst < piece.m_Span.m_nEnd
                                        : FragmentHoldsAudio(fragments[i]);
        if (holds)
            return true;
    }
    return false;
}

// The ID3v2 tag goes into the empty file ahead of the audio, so the part is
// written once: a tag put in front of written audio would move all of it.
bool Mp3FormatWriter::WriteLeadingTags(std::fstream& out)
{
    return WriteBytes(out, Id3TagMapper::RenderTag(*Document().GetInfo(), false));
}

bool Mp3FormatWriter::WriteTrailingTags(std::fstream& out)
{
    out.seekp(0, std::ios::end);
    return static_cast<bool>(out) && WriteBytes(out, Id3TagMapper::RenderTag(*Document().GetInfo(), true));
}

// A VBR output needs a Xing frame for players to know the length: one with
// a VBR source, sources of different bitrates, or a self-contained first
// frame that took another bitrate.
bool Mp3FormatWriter::WriteHeaderPlaceholder(std::fstream& out)
{
    const Mp3OutputPlan* plan = Plan();
    if (!plan)
        return false;
    return !(HasVbrSource(Fragments()) || plan->ChangesBitrate()) || WriteXingHeader(out, *plan);
}

bool Mp3FormatWriter::WriteAudio(std::fstream& out, const std::wstring& path, FileInfoStruct* output,
                                 IProgress* progress)
{
    const Mp3OutputPlan* plan = Plan();
    if (!plan)
        return false;
    const int fd = OpenOutput(path);
    bool ok = true;
    for (const Mp3OutputPlan::Piece& piece : plan->GetPieces()) {
        if (piece.m_pMp3)
            ok = piece.m_pMp3->WriteFrames(piece.m_Span, piece.m_bJoined ? &piece.m_First : nullptr, out, fd, progress);
        else
            ok = piece.m_pSource
                 && piece.m_pSource->WriteRange(piece.m_nStartMs, piece.m_nLengthMs, out, output, progress);
        if (!ok || !out)
            break;
    }
    if (fd >= 0 && ::close(fd) != 0)
        ok = false;
    return ok && static_cast<bool>(out);
}
