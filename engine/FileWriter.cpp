/*
 * Saves an audio document into one file through a new file made beside the target, which replaces
 * the target only once it is written in full. Save chooses between the whole document and a range.
 * Range saves (SaveRange, SaveRanges and SaveFragments) gather fragments into a temporary document
 * for the target path and save that document whole. WriteDocument fixes the order of the stream
 * writes: leading tags, header placeholder, audio, final header, trailing tags, then close and
 * rename. Every failure goes through Abort, which removes the new file, and Fail, which keeps the
 * message. m_pFormat and m_pFormatDocument hold one format writer per save and are reset when that
 * save ends.
 */
#include "engine/FileWriter.h"

#include "engine/AudioFile.h"
#include "engine/ControllerRegistry.h"
#include "engine/DocumentList.h"
#include "engine/FileCopy.h"
#include "engine/SplitApp.h"
#include "engine/StringConv.h"
#include "engine/TempFile.h"
#include "engine/UndoManager.h"
#include "engine/formats/FormatTable.h"
#include "engine/formats/FormatWriter.h"
#include "engine/formats/IFormatController.h"

#include <algorithm>
#include <new>

#include <unistd.h>

namespace {

// Failure texts that Fail keeps for GetLastMessage; kRewriteFailed has its %s replaced by the
// target path through Replace.
const wchar_t* const kCreateFailed =
    L"Unable to create file. Perhaps not enough free space or you do not have sufficient permissions.";
const wchar_t* const kWriteFailed =
    L"Error writing data to the file. Perhaps not enough free space or you do not have sufficient permissions.";
const wchar_t* const kNoOutputInfo = L"Unable to get result file info.";
const wchar_t* const kSaveFailed =
    L"Error occurred during file saving. Perhaps not enough free space or you do not have sufficient permissions.";
const wchar_t* const kHeaderFailed = L"Error occurred during header creation.";
const wchar_t* const kRewriteFailed = L"Unable to rewrite file: %s.";
const wchar_t* const kReopenFailed = L"Error occurred during opening saved data.";
const wchar_t* const kNoAudio = L"The result would hold no audio.";

// True when any source controller of the document reads `path`, as IsSameFile judges sameness; a
// document without sources gives false.
bool IsOwnSource(AudioFile* document, const std::wstring& path)
{
    for (IFormatController* source : document->GetSources())
        if (IsSameFile(source->GetFileInfo()->m_sPath, path))
            return true;
    return false;
}

// Replaces only the first occurrence; a text without `what` comes back unchanged. For example,
// Replace(kRewriteFailed, L"%s", L"/a/b.mp3") gives "Unable to rewrite file: /a/b.mp3.".
std::wstring Replace(std::wstring text, const std::wstring& what, const std::wstring& with)
{
    const size_t at = text.find(what);
    if (at != std::wstring::npos)
        text.replace(at, what.size(), with);
    return text;
}

} // namespace

FileWriter::FileWriter() = default;

FileWriter::~FileWriter() = default;

bool FileWriter::Save(AudioFile* document, const SaveParams& params, IProgress* progress)
{
    m_sMessage.clear();
    if (!document)
        return false;
    // A range needs both a start of 0 or more and a length above 0, so start 0 with length -1
    // saves the whole document. That branch writes to the document's own path and ignores m_sPath.
    if (params.m_nStart < 0 || params.m_nLength <= 0)
        return SaveDocument(document, params.m_bUseTemp, params.m_bWriteTags, params.m_bReopen, params.m_bRelease,
                            progress);

    // Whatever path is chosen here, SaveThrough refuses it when it names an open file.
    const std::wstring target = params.m_sPath.empty() ? document->GetInfo()->m_sPath : params.m_sPath;
    return SaveRange(document, params.m_nStart, params.m_nLength, target, params, nullptr, progress);
}

bool FileWriter::SaveRange(AudioFile* document, int startMs, int lengthMs, const std::wstring& target,
                           const SaveParams& params, const std::function<void(AudioFile&)>& prepare,
                           IProgress* progress)
{
    return SaveRanges(document, {{startMs, lengthMs}}, target, params, prepare, progress);
}

bool FileWriter::SaveRanges(AudioFile* document, const std::vector<std::pair<int, int>>& ranges,
                            const std::wstring& target, const SaveParams& params,
                            const std::function<void(AudioFile&)>& prepare, IProgress* progress)
{
    m_sMessage.clear();
    if (!document)
        return false;
    // Fragments of each range are appended in the order the ranges are given, so the output plays
    // them one after another.
    std::vector<AudioFragment> range;
    for (const auto& [startMs, lengthMs] : ranges) {
        const std::vector<AudioFragment> part = document->GetRange(startMs, lengthMs);
        range.insert(range.end(), part.begin(), part.end());
    }
    return SaveThrough(range, target, params, prepare, true, progress);
}

bool FileWriter::SaveFragments(const std::vector<AudioFragment>& fragments, const std::wstring& target,
                               const SaveParams& params, IProgress* progress)
{
    m_sMessage.clear();
    return SaveThrough(fragments, target, params, nullptr, false, progress);
}

bool FileWriter::SaveThrough(const std::vector<AudioFragment>& fragments, const std::wstring& target,
                             const SaveParams& params, const std::function<void(AudioFile&)>& prepare, bool needAudio,
                             IProgress* progress)
{
    SplitApp* app = GetSplitApp();
    // The document list would hand back the open document for its path.
    if (target.empty() || app->IsOpenFile(target))
        return false;
    DocumentList* documents = app->GetDocuments();
    // The temporary document belongs to the document list and is closed there at the end of this
    // method.
    AudioFile* temp = documents->OpenOrCreate(target);
    if (!temp)
        return false;
    for (const AudioFragment& fragment : fragments)
        temp->AppendFragment(fragment.m_pSource, fragment.m_nStart, fragment.m_nLength, false);
    // Runs after the fragments are in place, so `prepare` sees the finished fragment list when it
    // sets tags.
    if (prepare)
        prepare(*temp);
    bool result = false;
    try {
        // Fragments that cover no whole frame are no file: nothing is
        // written. The format writer that answers is the one that saves.
        m_pFormat = MakeFormatWriter(*temp);
        m_pFormatDocument = temp;
        // Only SaveRanges passes needAudio; SaveFragments skips this check. The writer made here
        // is reused by WriteDocument because m_pFormatDocument already names `temp`.
        if (needAudio && (!SourcesUnchanged(fragments) || !m_pFormat->HoldsAudio()))
            result = Fail(kSaveFailed);
        else
            result = SaveDocument(temp, params.m_bUseTemp, params.m_bWriteTags, params.m_bReopen, params.m_bRelease,
                                  progress);
    } catch (const std::bad_alloc&) {
        result = Fail(kSaveFailed);
    }
    // This cleanup runs after a good save, a refusal and an out-of-memory failure alike: the
    // writer is dropped, and the temporary document is emptied and closed.
    m_pFormat.reset();
    m_pFormatDocument = nullptr;
    temp->Clear(false);
    documents->Close(temp);
    return result;
}

bool FileWriter::SaveDocument(AudioFile* document, bool useTemp, bool writeTags, bool reopen, bool release,
                              IProgress* progress)
{
    bool result = false;
    try {
        // Whatever WriteDocument leaves behind, the reset below means no writer outlives the save.
        result = WriteDocument(document, useTemp, writeTags, reopen, release, progress);
    } catch (const std::bad_alloc&) {
        // Out of memory fails the save like a read error: what it made goes.
        Abort();
        result = Fail(kSaveFailed);
    }
    // The format writer serves this save only.
    m_pFormat.reset();
    m_pFormatDocument = nullptr;
    return result;
}

bool FileWriter::WriteDocument(AudioFile* document, bool useTemp, bool writeTags, bool reopen, bool release,
                               IProgress* progress)
{
    // Cleared again because WriteDocument starts its own message state; a stream left open by an
    // earlier call is closed first.
    m_sMessage.clear();
    if (!document)
        return false;
    if (m_Stream.is_open())
        m_Stream.close();

    // Checked before anything is created: a refused save leaves no file.
    if (!SourcesUnchanged(document->GetFragments()))
        return Fail(kSaveFailed);

    // A range save has made the writer already, to ask whether the fragments
    // hold audio.
    if (!m_pFormat || m_pFormatDocument != document) {
        m_pFormat = MakeFormatWriter(*document);
        m_pFormatDocument = document;
    }
    FormatWriter& format = *m_pFormat;
    // A format saved whole writes through its writer and then adds its tags. This branch does not
    // use useTemp, writeTags, reopen or release, and it leaves the modified flag as it is.
    if (format.SavesWhole()) {
        if (!SaveAac(document, progress))
            return false;
        WriteTags(document);
        return true;
    }

    const std::wstring& own = document->GetInfo()->m_sPath;
    // A direct save never replaces one of the document's own sources: a
    // rewrite of its own file asks for useTemp.
    if (!useTemp && IsOwnSource(document, own))
        return Fail(kCreateFailed);
    // A rewrite of a file the document read takes its place only while the
    // path still names it; anything else is renamed over.
    const SourceIdentity opened = useTemp ? document->OpenedFileAt(own) : SourceIdentity();
    // The output goes beside the target and is renamed over it only once it
    // is complete: a save that fails leaves the target as it was.
    if (!OpenOutputBeside(own)) {
        Abort();
        return Fail(useTemp ? Replace(kRewriteFailed, L"%s", own) : kCreateFailed);
    }

    // The leading tags go before the placeholder, so an ID3v2 tag comes before any Xing frame. The
    // !m_Stream test catches a write error that either writer left in the stream state.
    if ((writeTags && !WriteLeadingTags(document)) || !WriteHeaderPlaceholder(document) || !m_Stream) {
        Abort();
        return Fail(kWriteFailed);
    }
    // Where the audio begins; if the position has not moved after WriteAudio, the save copied no
    // audio.
    const std::streampos audioStart = m_Stream.tellp();

    // WriteAudio fills `output`, and WriteWavHeader later reads it. A document whose fragments
    // differ in type gets no output info and fails here.
    FileInfoStruct output;
    output.m_nType = FT_UNKNOWN;
    if (!document->HasUniformType() || !format.OutputInfo(&output)) {
        Abort();
        return Fail(kNoOutputInfo);
    }

    if (!WriteAudio(document, &output, progress)) {
        Abort();
        return Fail(kSaveFailed);
    }
    // A range inside one frame copies nothing: a file of headers and tags
    // alone is no audio file, and players refuse it.
    if (m_Stream.tellp() == audioStart) {
        Abort();
        return Fail(kNoAudio);
    }

    // The final header is written over the placeholder only now, because sizes such as the data
    // length are known only after the audio is in.
    if (!WriteWavHeader(document, output)) {
        Abort();
        return Fail(kHeaderFailed);
    }
    if (writeTags && !WriteTrailingTags(document)) {
        Abort();
        return Fail(kSaveFailed);
    }

    // Closed and flushed before the rename, so the file that takes the target's place is complete
    // on disk.
    if (!CloseStream()) {
        Abort();
        return Fail(kSaveFailed);
    }

    bool placed = false;
    if (opened.IsRecorded()) {
        // The exchange removes the new file itself when it fails.
        placed = ExchangeIfRead(m_sPath, m_sTarget, opened) == ReplaceOutcome::kReplaced;
        // The exchange deals with the new file even when it fails, so the path is cleared to keep
        // Abort from touching it.
        m_sPath.clear();
    } else {
        placed = RenameOver(m_sPath, m_sTarget);
    }
    if (!placed) {
        Abort();
        return Fail(useTemp ? Replace(kRewriteFailed, L"%s", own) : kSaveFailed);
    }
    // After the file is placed, GetPath reads empty, as it does when the writer is idle.
    m_sPath.clear();

    // When reopening fails, the saved file is already in place, but the method answers false and
    // the document stays marked modified.
    if (reopen && !Reopen(document, release, progress))
        return false;

    document->SetModified(false);
    return true;
}

bool FileWriter::OpenOutputBeside(const std::wstring& target)
{
    m_sPath.clear();
    // ReplacedFile gives the file the output will replace; for a link, that is the file the link
    // leads to. An empty answer means there is nothing that can be replaced.
    m_sTarget = ReplacedFile(target);
    if (m_sTarget.empty())
        return false;
    // CreateFileBeside makes the new file and names it in m_sPath. Its descriptor is only closed
    // here, because the writing goes through m_Stream.
    const int fd = CreateFileBeside(m_sTarget, &m_sPath);
    if (fd < 0)
        return false;
    if (::close(fd) != 0)
        return false;
    // Opened without truncation: the new file is empty, and emptying it again
    // would make the file system write the whole output back when it closes.
    m_Stream.open(ToPath(m_sPath).c_str(), std::ios::in | std::ios::out | std::ios::binary);
    return m_Stream.is_open();
}

FormatWriter& FileWriter::FormatFor(AudioFile* document)
{
    // Reuses the writer of the save under way. Otherwise it makes a new writer tied to no
    // document, so the next call outside a save makes another one.
    if (!m_pFormat || m_pFormatDocument != document) {
        m_pFormat = MakeFormatWriter(*document);
        m_pFormatDocument = nullptr;
    }
    return *m_pFormat;
}

bool FileWriter::WriteHeaderPlaceholder(AudioFile* document)
{
    if (!document || !m_Stream.is_open())
        return false;
    return FormatFor(document).WriteHeaderPlaceholder(m_Stream);
}

bool FileWriter::WriteLeadingTags(AudioFile* document)
{
    return document && FormatFor(document).WriteLeadingTags(m_Stream);
}

bool FileWriter::WriteTrailingTags(AudioFile* document)
{
    return document && FormatFor(document).WriteTrailingTags(m_Stream);
}

bool FileWriter::WriteAudio(AudioFile* document, FileInfoStruct* output, IProgress* progress)
{
    return document && FormatFor(document).WriteAudio(m_Stream, m_sPath, output, progress);
}

bool FileWriter::WriteWavHeader(AudioFile* document, const FileInfoStruct& output)
{
    if (!document || !m_Stream.is_open())
        return false;
    return FormatFor(document).WriteFinalHeader(m_Stream, output);
}

bool FileWriter::Reopen(AudioFile* document, bool release, IProgress* progress)
{
    if (!document)
        return false;
    // Undo and redo are dropped because the fragments they refer to are gone once the document is
    // cleared and rebuilt from the saved file.
    if (UndoManager* undo = document->GetUndoManager()) {
        undo->ClearUndo();
        undo->ClearRedo();
    }
    document->Clear(release);
    IFormatController* source = GetSplitApp()->GetRegistry()->Open(document->GetInfo()->m_sPath, progress);
    if (!source) {
        Abort();
        return Fail(kReopenFailed);
    }
    // The reopened source becomes the only fragment, from 0 for its whole duration.
    document->InsertFragment(0, source, 0, static_cast<int>(source->GetFileInfo()->m_nDuration), false);
    return true;
}

void FileWriter::Abort()
{
    if (m_Stream.is_open())
        m_Stream.close();
    // Resets the stream's error flags, so the next save starts with a good stream even after a
    // failed one.
    m_Stream.clear();
    // The file is removed only when it exists; otherwise m_sPath keeps its value.
    if (FileExists(m_sPath)) {
        RemoveFileQuietly(m_sPath);
        m_sPath.clear();
    }
}

bool FileWriter::CloseStream()
{
    // A closed stream reports its current state, so an earlier write failure still reads as false.
    if (!m_Stream.is_open())
        return static_cast<bool>(m_Stream);
    m_Stream.flush();
    m_Stream.close();
    return static_cast<bool>(m_Stream);
}

bool FileWriter::HasVbrSource(AudioFile* document)
{
    return document && FormatWriter::HasVbrSource(document->GetFragments());
}

bool FileWriter::SourcesUnchanged(const std::vector<AudioFragment>& fragments)
{
    return std::all_of(fragments.begin(), fragments.end(), [](const AudioFragment& fragment) {
        // Fragments without a source pass, and an empty list counts as unchanged.
        return !fragment.m_pSource || fragment.m_pSource->IsUnchanged();
    });
}

bool FileWriter::WriteTags(AudioFile* document)
{
    if (!document)
        return false;
    // Streamed outputs carry their tags as they are written.
    if (!FormatFor(document).SavesWhole())
        return true;
    return WriteMp4Tags(document);
}

bool FileWriter::SaveAac(AudioFile* document, IProgress* progress)
{
    FormatWriter& format = FormatFor(document);
    // False for streamed formats, which never go through SaveWhole.
    return format.SavesWhole() && format.SaveWhole(progress);
}

bool FileWriter::WriteMp4Tags(AudioFile* document)
{
    // A whole-document save writes the document's own file.
    return FormatFor(document).WriteWholeTags(document->GetInfo()->m_sPath);
}

bool FileWriter::Fail(const std::wstring& message)
{
    // Always returns false, so callers can fail with a single `return Fail(...)`.
    m_sMessage = message;
    return false;
}
