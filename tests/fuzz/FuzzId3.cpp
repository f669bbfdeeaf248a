/*
 * Runs one input through the in-memory ID3v2 frame parser, then through the file-level tag mapper.
 * The bytes are written to a scratch file, and their tags are read, changed, saved, read back and
 * written again.
 */
#include "tests/fuzz/FuzzTargets.h"

#include "engine/FileInfoStruct.h"
#include "engine/adapters/Id3TagMapper.h"
#include "engine/adapters/Id3v2Frames.h"
#include "tests/fuzz/FuzzScratch.h"

#include <vector>

int FuzzId3(const uint8_t* data, size_t size)
{
    Id3v2Frames frames;
    if (frames.Parse(std::vector<unsigned char>(data, data + size))) {
        for (const Id3v2Frames::Frame& frame : frames.GetFrames()) {
            Id3v2Frames::GetText(frame);
            Id3v2Frames::HasEmptyDescription(frame);
        }
        frames.Find("COMM");
        frames.Find("TYER");
    }

    const std::wstring path = FuzzScratch::Write("tags.mp3", data, size);
    if (path.empty())
        return 0;
    FileInfoStruct info;
    Id3TagMapper::ReadTags(path, info);
    // The title gains text and the comment is emptied, so the save writes one changed field and
    // one cleared field.
    info.m_sTitle += L" (saved)";
    info.m_sComment = L"";
    Id3TagMapper::SaveTags(path, info);
    FileInfoStruct back;
    Id3TagMapper::ReadTags(path, back);
    Id3TagMapper::WriteTags(path, back);
    return 0;
}
