#pragma once

#include <QString>

#include <optional>
#include <string>
#include <vector>

// One track of a CUE sheet, with the disc's texts already standing in for
// those the track lacks.
struct CueTrack {
    // The FILE name given for the track; false when there is none or it is
    // not valid UTF-8, and the track then cannot be placed.
    bool m_bHasFile = false;
    std::wstring m_sFile;
    long m_nStartFrames = -1;  // CD frames (75 a second) of INDEX 01; -1 without one
    std::wstring m_sTitle;     // the track's TITLE
    std::wstring m_sPerformer; // the track's PERFORMER, else the disc's
    std::wstring m_sAlbum;     // the disc's TITLE
    std::wstring m_sDate;      // the track's REM DATE, else the disc's
};

// Reading and parsing CUE sheets. The parser keeps global state: main
// thread only.
namespace CueSheet {

// The sheet's text for the parser: decoded by its byte order mark, else as
// strict UTF-8, and handed on as UTF-8 ending in a line feed; a sheet in
// neither form is handed on as its own bytes ending in CR LF, so its texts
// that are not ASCII later fail UTF-8 conversion. Nothing when the file
// cannot be read or is no regular file (a folder, device, FIFO or socket).
std::optional<std::string> ReadText(const QString& path);

// The tracks in sheet order, the first 99 at most (the parser's limit: the
// text from the first TRACK behind the 99th track on is not parsed, wherever
// on its line it stands, CueTrackScan::FirstTracks); nothing when the parser
// rejects the text. The parser's diagnostics go to the standard error
// stream. The texts of a sheet that is valid UTF-8 keep their whole
// characters where the parser cut them (WholeCharacters); those of any
// other sheet must be valid UTF-8 whole.
std::optional<std::vector<CueTrack>> Parse(const std::string& text);

// The whole characters of a UTF-8 text that may end inside one, as the
// parser leaves a long text it cuts at a fixed number of bytes: a broken
// sequence at the very end is dropped; any other invalid byte gives an
// empty text, as Utf8ToWString does.
std::wstring WholeCharacters(const std::string& utf8);

// A start in CD frames as ms, truncated: 4680 gives 62400, 1 gives 13.
int PositionMs(long startFrames);

// `name` as a path element below `folder`, as a sheet means it: a name that
// starts with '/' still lies inside the folder.
QString AppendPathComponent(const QString& folder, const QString& name);

// Only the engine's sheet audio files are opened from a sheet (any letter
// case); a sheet naming a sheet is never followed.
bool IsAudioFileName(const QString& path);

} // namespace CueSheet
