/*
 * Saves an MPEG-4 document whole. Cut either has the single fragment's source copy its range, or
 * has the first fragment's source remove every uncovered stretch from its own copy at the
 * document's path. SaveWhole counts the save only when a non-empty file results there. Tags are
 * written afterwards through Mp4Tags.
 */
#include "engine/formats/mp4/Mp4FormatWriter.h"

#include "engine/AudioFile.h"
#include "engine/StringConv.h"
#include "engine/adapters/Mp4Tags.h"
#include "engine/formats/mp4/AACController.h"
#include "engine/formats/mp4/Mp4Format.h"

#include <boost/filesystem.hpp>

#include <algorithm>
#include <fstream>
#include <limits>

Mp4FormatWriter::Mp4FormatWriter(AudioFile& document) : FormatWriter(document) {}

bool Mp4FormatWriter::OutputInfo(FileInfoStruct* out)
{
    *out = *Document().GetInfo();
    return true;
}

bool Mp4FormatWriter::SavesWhole() const
{
    return true;
}

bool Mp4FormatWriter::Cut(IProgress* progress)
{
    const std::vector<AudioFragment>& fragments = Fragments();
    // Nothing is cut here; whether this counts as saved is left to SaveWhole's size check.
    if (fragments.empty())
        return true;
    if (fragments.size() == 1) {
        const AudioFragment& only = fragments.front();
        if (!only.m_pSource)
            return false;
        FileInfoStruct output;
        if (!Document().HasUniformType() || !OutputInfo(&output))
            return false;
        // Not opened: a controller that really copies MPEG-4 audio opens
        // its output itself.
        std::fstream stream;
        return only.m_pSource->WriteRange(only.m_nStart, only.m_nLength, stream, &output, progress);
    }
    // With several fragments, only the first one's source is cut, and its duration bounds the
    // ranges.
    AACController* first = dynamic_cast<AACController*>(fragments.front().m_pSource);
    if (!first)
        return false;
    // The unsigned duration is clamped to the largest int before the cast, so a huge value cannot
    // wrap negative.
    const int duration = static_cast<int>(
        std::min<unsigned>(first->GetFileInfo()->m_nDuration, unsigned(std::numeric_limits<int>::max())));
    return first->RemoveRanges(Mp4RangesToRemove(fragments, duration), Document().GetInfo()->m_sPath);
}

// The placeholder controller writes nothing: a save that leaves no bytes
// behind is no saved part.
bool Mp4FormatWriter::SaveWhole(IProgress* progress)
{
    if (Document().GetInfo()->m_nType != FT_AAC || !Cut(progress))
        return false;
    boost::system::error_code ec;
    const auto size = boost::filesystem::file_size(ToPath(Document().GetInfo()->m_sPath), ec);
    // A failed size query counts as no save, as does an empty file.
    return !ec && size > 0;
}

bool Mp4FormatWriter::WriteWholeTags(const std::wstring& path)
{
    if (Document().GetInfo()->m_nType != FT_AAC)
        return false;
    return Mp4Tags::WriteItems(path, *Document().GetInfo());
}
