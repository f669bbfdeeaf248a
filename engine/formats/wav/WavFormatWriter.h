#pragma once

#include "engine/formats/FormatWriter.h"

// One WAV save: room for the 44-byte header, the fragments' range copies
// converted to the common format of the sources, then the header.
class WavFormatWriter : public FormatWriter {
public:
    explicit WavFormatWriter(AudioFile& document);

    bool OutputInfo(FileInfoStruct* out) override;
    bool WriteHeaderPlaceholder(std::fstream& out) override;
    bool WriteFinalHeader(std::fstream& out, const FileInfoStruct& output) override;
};
