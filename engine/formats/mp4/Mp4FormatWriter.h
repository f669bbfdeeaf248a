#pragma once

#include "engine/formats/FormatWriter.h"

// One MPEG-4 audio save: the document is saved whole into its own file (one
// range copied out of its source, or the other stretches removed from the
// source's own copy), then its tags are written into that file.
class Mp4FormatWriter : public FormatWriter {
public:
    explicit Mp4FormatWriter(AudioFile& document);

    bool OutputInfo(FileInfoStruct* out) override;
    bool SavesWhole() const override;
    bool SaveWhole(IProgress* progress) override;
    bool WriteWholeTags(const std::wstring& path) override;

private:
    bool Cut(IProgress* progress);
};
