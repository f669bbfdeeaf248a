#pragma once

#include "engine/FileInfoStruct.h"

#include <fstream>
#include <functional>
#include <memory>
#include <string>
#include <utility>
#include <vector>

class AudioFile;
class FormatWriter;
class IProgress;
struct AudioFragment;

// The argument record of FileWriter::Save.
struct SaveParams {
    // Every save writes beside its target and renames over it; with this
    // set the target may also be one of the document's own sources.
    bool m_bUseTemp = false;
    bool m_bWriteTags = false;
    bool m_bReopen = false;
    bool m_bRelease = false;
    int m_nStart = -1;    // ms; negative = the whole document
    int m_nLength = -1;   // ms; 0 or less = the whole document
    std::wstring m_sPath; // empty = the document's own path
};

// Renders a document into one file without decoding: a header where the
// format needs one, every fragment's range copied by its source controller,
// then the tags, into a new file that takes the target's place only once
// it is complete. A failed save removes that file and answers false; its
// message is built for GetLastMessage() and shown nowhere. A save whose
// ranges copy no audio at all fails too. What the format writes comes from
// one FormatWriter a save, made by the document's format row.
class FileWriter {
public:
    FileWriter();
    ~FileWriter();
    FileWriter(const FileWriter&) = delete;
    FileWriter& operator=(const FileWriter&) = delete;

    // A range save (start >= 0 and length > 0) writes the range through a
    // temporary document for the target path, which must not be an open
    // file; anything else saves the whole document.
    bool Save(AudioFile* document, const SaveParams& params, IProgress* progress);
    // Writes [startMs, startMs + lengthMs) of the document to `target`
    // through a temporary document of its own, saved whole with `params`'
    // flags; `prepare` may give that document its tags first. An open file
    // is never a target. Every save of a part of a document goes this way.
    bool SaveRange(AudioFile* document, int startMs, int lengthMs, const std::wstring& target, const SaveParams& params,
                   const std::function<void(AudioFile&)>& prepare, IProgress* progress);
    // The same for several ranges (start ms, length ms), written one after
    // the other as one file; the document itself is not changed.
    bool SaveRanges(AudioFile* document, const std::vector<std::pair<int, int>>& ranges, const std::wstring& target,
                    const SaveParams& params, const std::function<void(AudioFile&)>& prepare, IProgress* progress);
    // The fragments (of any documents), written one after the other as one
    // file at `target` through a temporary document, the same way; the
    // first fragment's source gives it its facts and tags.
    bool SaveFragments(const std::vector<AudioFragment>& fragments, const std::wstring& target,
                       const SaveParams& params, IProgress* progress);
    // Writes the document to a new file beside its own path and renames it
    // over that path once complete, so that a failed save leaves a file there
    // as it was. Only with `useTemp` may that path be one of the document's
    // own sources. Reopens it as its own only fragment when asked.
    bool SaveDocument(AudioFile* document, bool useTemp, bool writeTags, bool reopen, bool release,
                      IProgress* progress);
    // Tags written into the empty output ahead of everything else (for MP3,
    // the ID3v2 tag), and at its end once the audio is in (ID3v1).
    bool WriteLeadingTags(AudioFile* document);
    bool WriteTrailingTags(AudioFile* document);
    // What precedes the audio, as the document's format writes it (for MP3
    // with a VBR source, a Xing frame).
    bool WriteHeaderPlaceholder(AudioFile* document);
    // The fragments' audio, as the document's format writes it (for MP3,
    // with a self-contained frame at every join), else each fragment's
    // range copy in turn.
    bool WriteAudio(AudioFile* document, FileInfoStruct* output, IProgress* progress);
    // The final header over the placeholder, for formats that have one.
    bool WriteWavHeader(AudioFile* document, const FileInfoStruct& output);
    bool Reopen(AudioFile* document, bool release, IProgress* progress);
    // Closes the stream and removes the output file, if there is one.
    void Abort();
    // False (and the stream failed) when the data could not be flushed.
    bool CloseStream();
    // A source is VBR, or the sources differ in bitrate: either way the
    // output's frames vary in length.
    static bool HasVbrSource(AudioFile* document);
    // False when a source of the fragments changed since it was opened: its
    // bytes are no longer those the document shows. Every save checks it
    // before its output is created.
    static bool SourcesUnchanged(const std::vector<AudioFragment>& fragments);
    // Tags of a document saved whole (MPEG-4), written into its own file once
    // it is saved; true for formats without such tags. Streamed outputs get
    // theirs as they are written.
    bool WriteTags(AudioFile* document);

    // The output of the save under way (the new file beside the target);
    // empty when idle or cleaned up.
    const std::wstring& GetPath() const { return m_sPath; }
    // The message of the last failure; empty after a good save.
    const std::wstring& GetLastMessage() const { return m_sMessage; }

private:
    // Writes the fragments to `target` through a temporary document. With
    // `needAudio`, fragments that would copy no audio are refused before
    // anything is written.
    bool SaveThrough(const std::vector<AudioFragment>& fragments, const std::wstring& target, const SaveParams& params,
                     const std::function<void(AudioFile&)>& prepare, bool needAudio, IProgress* progress);
    // A format saved whole (MPEG-4 audio) writes the document's own file and
    // its tags through its format writer, without the writer's stream.
    bool WriteDocument(AudioFile* document, bool useTemp, bool writeTags, bool reopen, bool release,
                       IProgress* progress);
    // The format writer of the save of `document` under way; outside one, a
    // new writer for this call.
    FormatWriter& FormatFor(AudioFile* document);
    bool SaveAac(AudioFile* document, IProgress* progress);
    bool WriteMp4Tags(AudioFile* document);
    bool Fail(const std::wstring& message);
    // Opens the stream on a new file beside `target` (for a link, beside the
    // file it leads to), which m_sPath then names; false when the target is
    // no regular file that could be written, or nothing can be made there.
    bool OpenOutputBeside(const std::wstring& target);

    std::wstring m_sPath;
    // The file that the output replaces once it is complete.
    std::wstring m_sTarget;
    std::fstream m_Stream;
    std::wstring m_sMessage;
    // The format writer of the save under way, and its document (null when
    // the writer was made for one call outside a save).
    std::unique_ptr<FormatWriter> m_pFormat;
    AudioFile* m_pFormatDocument = nullptr;
};
