/*
 * Turns level changes into edits of a document: a range is saved to a temporary file, a format's
 * gain processor changes that file, and the file is opened back through the registry and put in
 * place of the range as one undo group. Gain processors come from the format table by file type.
 * ApplyEnvelope instead copies the document's whole file, shapes it by the view's envelope and
 * copies the result over the target, by a name exchange that is undone when the target was the
 * opened file and no longer is. ApplyFades works on a written part at its path.
 */
#include "engine/EffectsProcessor.h"

#include "engine/AudioFile.h"
#include "engine/AudioFragment.h"
#include "engine/ControllerRegistry.h"
#include "engine/FileCopy.h"
#include "engine/FileWriter.h"
#include "engine/GraphController.h"
#include "engine/RegistryLease.h"
#include "engine/SplitApp.h"
#include "engine/StringConv.h"
#include "engine/TempFile.h"
#include "engine/UndoManager.h"
#include "engine/formats/FormatTable.h"
#include "engine/formats/IFormatController.h"
#include "engine/gain/IGain.h"
#include "engine/gain/Multiplicator.h"

#include <boost/filesystem/operations.hpp>

#include <algorithm>
#include <cmath>

namespace fs = boost::filesystem;

namespace {

// Name model handed to MakeTempPath for each temporary file made here.
const wchar_t* const kModel = L"KDG%%%%%%%%.tmp";

} // namespace

std::unique_ptr<IGain> EffectsProcessor::CreateGain(int fileType)
{
    const FormatRow* row = FindFormat(fileType);
    // No row for the type, or a row without a maker, gives null, which callers report as an
    // unsupported format.
    return row && row->m_pMakeGain ? row->m_pMakeGain() : nullptr;
}

std::unique_ptr<IGain> EffectsProcessor::CreateGain(AudioFile* document)
{
    if (!document)
        return nullptr;
    return CreateGain(document->GetInfo()->m_nType);
}

bool EffectsProcessor::OpenAsFragment(const std::wstring& path, AudioFragment* out, IProgress* progress)
{
    // The path must exist before the registry opens it; `out` is left untouched on any failure.
    if (!out || !FileExists(path))
        return false;
    IFormatController* controller = GetSplitApp()->GetRegistry()->Open(path, progress);
    if (!controller)
        return false;
    out->m_pSource = controller;
    out->m_nStart = 0;
    // The fragment spans the whole file: start 0 and the file's whole duration, narrowed to int.
    out->m_nLength = static_cast<int>(controller->GetFileInfo()->m_nDuration);
    return true;
}

bool EffectsProcessor::ApplyFades(const std::wstring& path, int fadeInMs, int fadeOutMs)
{
    // Nothing to do counts as success: 0 and 0, or 0 and -5, return true with the file untouched.
    if (fadeInMs < 1 && fadeOutMs < 1)
        return true;
    boost::system::error_code ec;
    // symlink_status does not follow links, so a link counts as present even when it leads
    // nowhere; an error reading the status counts as missing.
    if (path.empty() || !fs::exists(fs::symlink_status(ToPath(path), ec)))
        return false;
    // Only the part's length and type are read: no peak table. The gain is
    // handed this controller, so the part is opened and scanned once.
    RegistryLease lease(path, nullptr, false);
    IFormatController* source = lease.Get();
    if (!source)
        return false;
    const int length = static_cast<int>(source->GetFileInfo()->m_nDuration);
    std::unique_ptr<IGain> gain = CreateGain(source->GetFileInfo()->m_nType);
    if (length <= 0 || !gain)
        return false;
    // Negative lengths are raised to 0 so that one fade can be off while the other runs; an empty
    // message means success.
    return gain->FadePart(*source, length, std::max(fadeInMs, 0), std::max(fadeOutMs, 0), nullptr).empty();
}

std::wstring EffectsProcessor::SaveRangeToTemp(AudioFile* document, int startMs, int lengthMs, IProgress* progress)
{
    const std::wstring path = MakeTempPath(kModel);
    if (path.empty())
        return {};
    SaveParams params;
    // Only the range's times and the path are set; every other save option is turned off.
    params.m_bUseTemp = false;
    params.m_bWriteTags = false;
    params.m_bReopen = false;
    params.m_bRelease = false;
    params.m_nStart = startMs;
    params.m_nLength = lengthMs;
    params.m_sPath = path;
    if (!GetSplitApp()->GetWriter()->Save(document, params, progress)) {
        // Whatever the failed save left at the path is removed, and the empty result tells the
        // caller there is no file.
        RemoveFileQuietly(path);
        return {};
    }
    return path;
}

std::wstring EffectsProcessor::Normalize(AudioFile* document, int startMs, int lengthMs, int dB, bool normalize,
                                         IProgress* progress)
{
    return ProcessRange(RangeOperation::Normalize, document, startMs, lengthMs, dB, normalize, progress);
}

std::wstring EffectsProcessor::FadeIn(AudioFile* document, int startMs, int lengthMs, IProgress* progress)
{
    return ProcessRange(RangeOperation::FadeIn, document, startMs, lengthMs, 0, false, progress);
}

std::wstring EffectsProcessor::FadeOut(AudioFile* document, int startMs, int lengthMs, IProgress* progress)
{
    return ProcessRange(RangeOperation::FadeOut, document, startMs, lengthMs, 0, false, progress);
}

std::wstring EffectsProcessor::ProcessRange(RangeOperation operation, AudioFile* document, int startMs, int lengthMs,
                                            int dB, bool normalize, IProgress* progress)
{
    const bool isNormalize = operation == RangeOperation::Normalize;
    // A null document, a negative start or a length of 0 or less gives an error naming the
    // operation: start 0 and length 0 for FadeIn gives "Invalid fragment for fade in."
    if (!document || startMs < 0 || lengthMs <= 0) {
        switch (operation) {
        case RangeOperation::Normalize: return L"Invalid fragment for normalize.";
        case RangeOperation::FadeIn: return L"Invalid fragment for fade in.";
        case RangeOperation::FadeOut: return L"Invalid fragment for fade out.";
        }
    }
    const std::wstring temp = SaveRangeToTemp(document, startMs, lengthMs, progress);
    // An empty path from a failed save fails FileExists too, so both cases end here.
    if (!FileExists(temp))
        return L"Unable to save fragment.";
    std::unique_ptr<IGain> gain = CreateGain(document);
    if (!gain) {
        RemoveFileQuietly(temp);
        return L"Unsupported file format.";
    }
    std::wstring message;
    switch (operation) {
    case RangeOperation::Normalize: message = gain->ApplyGain(temp, dB, normalize, progress); break;
    case RangeOperation::FadeIn: message = gain->FadeIn(temp, progress); break;
    case RangeOperation::FadeOut: message = gain->FadeOut(temp, progress); break;
    }
    // The processor is released as soon as its work is done, before the file is opened again as a
    // fragment.
    gain.reset();
    if (!message.empty()) {
        RemoveFileQuietly(temp);
        return message;
    }
    AudioFragment fragment;
    if (!OpenAsFragment(temp, &fragment, progress)) {
        RemoveFileQuietly(temp);
        return isNormalize ? L"Error occurred during opening normalized data."
                           : L"Error occurred during opening processed data.";
    }
    UndoManager* undo = document->GetUndoManager();
    // The removal and the insertion share one group, so one undo brings the old range back;
    // without an undo manager the edits are made ungrouped.
    if (undo)
        undo->BeginGroup();
    // Removing first and inserting at the same start puts the processed copy exactly where the
    // range was; the inserted length is the new file's duration, which need not equal lengthMs.
    document->Remove(startMs, lengthMs, true);
    document->InsertFragment(startMs, fragment.m_pSource, fragment.m_nStart, fragment.m_nLength, true);
    if (undo)
        undo->EndGroup();
    // The temporary file stays: it is the new fragment's source.
    return {};
}

bool EffectsProcessor::GetMaxGain(AudioFile* document, int startMs, int lengthMs, double* dB)
{
    if (!document || !dB || startMs < 0 || lengthMs <= 0)
        return false;
    const int type = document->GetInfo()->m_nType;
    // The processor made here is thrown away: it only tells whether the format has one.
    if (!CreateGain(type))
        return false;
    const FormatRow* row = FindFormat(type);
    // Without a row or a measuring function nothing is measured and the result is false, yet *dB
    // is still rounded below.
    const bool measured = row && row->m_pGetMaxGain && row->m_pGetMaxGain(document, startMs, lengthMs, *dB);
    *dB = std::floor(*dB / 1.5 + 0.5) * 1.5;
    return measured;
}

std::wstring EffectsProcessor::ApplyEnvelope(AudioFile* document, const std::wstring& target, bool keepDocument,
                                             IProgress* progress)
{
    if (!document)
        return L"Invalid file.";
    const std::wstring temp = MakeTempPath(kModel);
    boost::system::error_code ec;
    if (temp.empty())
        return L"Unable to save fragment.";
    // The copy reads the document's path: it must still name the bytes
    // that were opened.
    for (IFormatController* source : document->GetSources())
        if (source->GetSourceState() != SourceIdentity::State::Unchanged)
            return L"Unable to save fragment.";
    // A target that is the document's own file is replaced only while it
    // still is: a file put at the path meanwhile stays.
    const SourceIdentity opened = document->OpenedFileAt(target);
    // The identity of the target was taken before this copy, so the later replace compares the
    // target with the file as it stood before any of this work; overwrite_existing lets the copy
    // go to the temporary name even when something stands there.
    fs::copy_file(ToPath(document->GetInfo()->m_sPath), ToPath(temp), fs::copy_options::overwrite_existing, ec);
    if (ec) {
        RemoveFileQuietly(temp);
        return L"Unable to save fragment.";
    }
    std::unique_ptr<IGain> gain = CreateGain(document);
    if (!gain) {
        RemoveFileQuietly(temp);
        return L"Unsupported file format.";
    }
    GraphController* view = document->GetGraphController();
    // The envelope belongs to the view: a document without a view, or a view without a
    // multiplicator, gets an error and no file is written.
    Multiplicator* envelope = view ? view->GetMultiplicator() : nullptr;
    if (!envelope) {
        RemoveFileQuietly(temp);
        return L"Invalid file content.";
    }
    const std::wstring message = gain->ApplyEnvelope(temp, envelope, progress);
    gain.reset();
    if (!message.empty()) {
        RemoveFileQuietly(temp);
        return message;
    }
    bool replaced = false;
    // When the target was recorded as the opened file, it is replaced only while it still is, and
    // the registry's controllers move to a descriptor on the new file; any other target is
    // replaced whatever stands there.
    if (opened.IsRecorded()) {
        // Levels change, no frame moves: the controllers reading the file
        // read the result from now on.
        ControllerRegistry* registry = GetSplitApp()->GetRegistry();
        // Both kNotTheFileRead and kFailed count as not replaced; the callback runs only on
        // kReplaced.
        replaced = ReplaceReadFileWith(temp, target, opened,
                                       [registry, &opened](int fd) { registry->FollowReplacement(opened, fd); })
                   == ReplaceOutcome::kReplaced;
    } else {
        replaced = ReplaceFileWith(temp, target);
    }
    // The temporary file goes in every case: its bytes were copied into a new file beside the
    // target, not moved.
    RemoveFileQuietly(temp);
    if (!replaced)
        return L"Unable to save result.";
    // The document is emptied and the envelope cleared, then the target is opened again as one
    // whole fragment and marked unmodified; if that open fails, the document stays empty while the
    // target already holds the result.
    if (!keepDocument) {
        document->Clear(true);
        envelope->Clear();
        AudioFragment fragment;
        if (!OpenAsFragment(target, &fragment, progress))
            return L"Error occurred during opening normalized data.";
        document->InsertFragment(0, fragment.m_pSource, fragment.m_nStart, fragment.m_nLength, false);
        document->SetModified(false);
    }
    return {};
}
