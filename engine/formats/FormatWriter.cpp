/*
 * Gives every FormatWriter step a default: success with nothing written, or failure for OutputInfo
 * and SaveWhole. A format therefore overrides only the steps it writes. The fragment list is a
 * value member, so it copies the document's fragments at construction.
 */
#include "engine/formats/FormatWriter.h"

#include "engine/AudioFile.h"
#include "engine/formats/FormatTable.h"
#include "engine/formats/IFormatController.h"

#include <algorithm>

FormatWriter::FormatWriter(AudioFile& document) : m_Document(document), m_Fragments(document.GetFragments()) {}

FormatWriter::~FormatWriter() = default;

bool FormatWriter::OutputInfo(FileInfoStruct*)
{
    return false;
}

bool FormatWriter::HoldsAudio()
{
    // An empty fragment list gives false.
    return std::any_of(m_Fragments.begin(), m_Fragments.end(), FragmentHoldsAudio);
}

bool FormatWriter::WriteLeadingTags(std::fstream&)
{
    return true;
}

bool FormatWriter::WriteTrailingTags(std::fstream&)
{
    return true;
}

bool FormatWriter::WriteHeaderPlaceholder(std::fstream&)
{
    return true;
}

bool FormatWriter::WriteAudio(std::fstream& out, const std::wstring&, FileInfoStruct* output, IProgress* progress)
{
    for (const AudioFragment& fragment : m_Fragments) {
        // The loop stops at the first fragment with no source, a failed range copy, or a stream
        // left failed. Bytes already written stay in the stream.
        if (!fragment.m_pSource
            || !fragment.m_pSource->WriteRange(fragment.m_nStart, fragment.m_nLength, out, output, progress) || !out)
            return false;
    }
    return true;
}

bool FormatWriter::WriteFinalHeader(std::fstream&, const FileInfoStruct&)
{
    return true;
}

bool FormatWriter::SavesWhole() const
{
    return false;
}

bool FormatWriter::SaveWhole(IProgress*)
{
    return false;
}

bool FormatWriter::WriteWholeTags(const std::wstring&)
{
    return true;
}

bool FormatWriter::HasVbrSource(const std::vector<AudioFragment>& fragments)
{
    // -1 means no bitrate seen yet. Fragments without a source are skipped. For example, CBR
    // sources of 128 then 192 kbps give true at the second.
    int bitrate = -1;
    for (const AudioFragment& fragment : fragments) {
        if (!fragment.m_pSource)
            continue;
        const FileInfoStruct* info = fragment.m_pSource->GetFileInfo();
        if (info->m_bVBR || (bitrate >= 0 && info->m_nBitrate != bitrate))
            return true;
        bitrate = info->m_nBitrate;
    }
    return false;
}
