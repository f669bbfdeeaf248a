#pragma once

#include "engine/AudioFragment.h"
#include "engine/FileInfoStruct.h"

#include <fstream>
#include <string>
#include <vector>

class AudioFile;
class IProgress;

// A format's part in one save of one document: made by its format row when
// the save begins (MakeFormatWriter), for the fragments the document holds
// then and its facts and tags, and dropped when the save ends, so whatever
// a step works out (the MP3 output plan) serves the later steps too. Every
// step defaults to nothing, as its comment says; a format overrides the
// steps it writes.
class FormatWriter {
public:
    explicit FormatWriter(AudioFile& document);
    virtual ~FormatWriter();
    FormatWriter(const FormatWriter&) = delete;
    FormatWriter& operator=(const FormatWriter&) = delete;

    // The record of the output: the format the written file will have.
    // Default: none, and the save fails.
    virtual bool OutputInfo(FileInfoStruct* out);
    // Some fragment's copy writes at least one whole frame of audio.
    // Default: as each fragment's own format judges it (FragmentHoldsAudio).
    virtual bool HoldsAudio();
    // Tags a new file holds around its audio, written with it: the leading
    // ones into the empty file before the header placeholder, the trailing
    // ones at its end after the final header. False only when the stream
    // fails; texts that give no tag write nothing. Default: none.
    virtual bool WriteLeadingTags(std::fstream& out);
    virtual bool WriteTrailingTags(std::fstream& out);
    // What precedes the audio in a written file. Default: nothing.
    virtual bool WriteHeaderPlaceholder(std::fstream& out);
    // The audio of the fragments, appended to `out`, which is open on
    // `path`. Default: each fragment's own range copy in turn.
    virtual bool WriteAudio(std::fstream& out, const std::wstring& path, FileInfoStruct* output, IProgress* progress);
    // The final header over the placeholder, once the audio is written.
    // Default: none to write.
    virtual bool WriteFinalHeader(std::fstream& out, const FileInfoStruct& output);
    // The document is saved whole (SaveWhole, then WriteWholeTags) and not
    // streamed through the writer. Default: streamed.
    virtual bool SavesWhole() const;
    // Writes the document's own file. Default: fails.
    virtual bool SaveWhole(IProgress* progress);
    // The tags of a document saved whole, written into its file at `path`
    // once it is saved. Default: none to write.
    virtual bool WriteWholeTags(const std::wstring& path);

    // A source is VBR, or the sources differ in bitrate: either way the
    // output's frames vary in length.
    static bool HasVbrSource(const std::vector<AudioFragment>& fragments);

protected:
    AudioFile& Document() const { return m_Document; }
    const std::vector<AudioFragment>& Fragments() const { return m_Fragments; }

private:
    AudioFile& m_Document;
    const std::vector<AudioFragment> m_Fragments;
};
