#pragma once

#include "engine/FileInfoStruct.h"
#include "engine/GraphSample.h"
#include "engine/SourceIdentity.h"

#include <fstream>
#include <string>
#include <vector>

class IProgress;

// The controller of one opened source file. Created and deleted only by the
// registry; shared by every fragment that refers to the same path.
class IFormatController {
public:
    virtual ~IFormatController();

    // Opens and parses the file, filling the record (m_sPath is exactly the
    // string given). False when the file cannot be used. The road for
    // callers that hold nothing open: the regular file at the path is
    // opened for reading and its descriptor handed to OpenDescriptor.
    bool Open(const std::wstring& path, bool preDecode, IProgress* progress);
    // The one road in: `fd`, a descriptor open for reading on the regular
    // file at `path`, which the controller takes over. Every read of the
    // source and every identity check goes through it, never through the
    // path again; it is closed when the open fails. -1 fails.
    virtual bool OpenDescriptor(int fd, const std::wstring& path, bool preDecode, IProgress* progress) = 0;
    virtual void Close() = 0;
    virtual bool Refresh() = 0;
    virtual bool GetTagsModified();
    virtual void SetTagsModified(bool modified);
    virtual void SetTemporary(bool temporary) = 0;
    virtual bool SaveTags() = 0;
    // The controller's own record; valid for the controller's lifetime.
    virtual FileInfoStruct* GetFileInfo() = 0;
    // Appends up to `points` peak records covering [startMs, endMs).
    virtual bool GetWaveform(int startMs, int endMs, std::vector<GraphSample>* out, int points, double msPerPoint) = 0;
    // Appends the audio of [startMs, startMs + lengthMs) to the open stream in
    // the format `target` describes. False on a write error.
    virtual bool WriteRange(int startMs, int lengthMs, std::fstream& out, FileInfoStruct* target,
                            IProgress* progress) = 0;
    // The peak table: one record per MP3 frame but the last, or per 10 ms of WAV.
    virtual std::vector<GraphSample>* GetPeaks() = 0;
    // Milliseconds covered by one peak table entry.
    virtual double GetPeakDuration() = 0;

    // Whether the bytes the controller reads are still those it opened (see
    // SourceIdentity). A controller that reads nothing of its source after
    // opening answers Unchanged.
    virtual SourceIdentity::State GetSourceState();
    // False when the source's bytes may have changed since it was opened:
    // nothing may be read from it then. A moved source is still read, through
    // the descriptor the controller keeps.
    bool IsUnchanged() { return GetSourceState() != SourceIdentity::State::Changed; }
    // The descriptor the controller reads its source through; -1 when none.
    virtual int GetSourceDescriptor() const;
    // The file the controller reads, as recorded when it was opened;
    // unrecorded when it reads none.
    virtual SourceIdentity GetSourceIdentity();
    // From now on reads the file open on `fd` (through a duplicate) in place
    // of its own: the file a whole-file gain put at the path, of the same
    // length with every frame where it was, so that the frame table and the
    // facts stay. Only when its own file is `read`, unchanged, and its path
    // names the new file; false, with nothing changed, otherwise (and for a
    // controller that reads nothing).
    virtual bool FollowReplacement(const SourceIdentity& read, int fd);

private:
    bool m_bTagsModified = false;
};
