#pragma once

#include "engine/formats/FormatWriter.h"
#include "engine/formats/mp3/Mp3OutputPlan.h"

// One MP3 save: the ID3v2 tag, a Xing frame where the output's frames vary
// in length, the frames with a self-contained frame at every join, and the
// ID3v1 tag. The output plan is made once, by the first step that needs it.
class Mp3FormatWriter : public FormatWriter {
public:
    explicit Mp3FormatWriter(AudioFile& document);

    bool OutputInfo(FileInfoStruct* out) override;
    bool HoldsAudio() override;
    bool WriteLeadingTags(std::fstream& out) override;
    bool WriteTrailingTags(std::fstream& out) override;
    bool WriteHeaderPlaceholder(std::fstream& out) override;
    bool WriteAudio(std::fstream& out, const std::wstring& path, FileInfoStruct* output, IProgress* progress) override;

private:
    // The plan of the save's fragments; null when it cannot be made.
    const Mp3OutputPlan* Plan();

    Mp3OutputPlan m_Plan;
    bool m_bPlanned = false;
    bool m_bPlanMade = false;
};
