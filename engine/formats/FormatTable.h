#pragma once

#include "engine/FileInfoStruct.h"
#include "engine/PlaybackSource.h"
#include "engine/formats/FormatWriter.h"

#include <cstddef>
#include <cstdint>
#include <memory>
#include <string>
#include <vector>

class AudioFile;
class IFormatController;
class IGain;
struct AudioFragment;

// Where the window offers or accepts a format's extensions.
enum FormatList : unsigned {
    kListOpenPanel = 1u << 0,   // the Open panel and dropped file names
    kListOpenRoutine = 1u << 1, // paths the window's open routine passes on
    kListSheetAudio = 1u << 2,  // audio files a CUE sheet may name, and its chooser
};

// Everything the generic engine and the window need to know of one audio
// format. A format plugs in with one row (see FormatTable.cpp) and its own
// folder under engine/formats/. A null function is the answer given in its
// comment.
struct FormatRow {
    FileType m_nType = FT_UNKNOWN;
    // Extensions the format claims, lower case, without the full stop.
    std::vector<std::wstring> m_Extensions;
    // The extension decides whatever the bytes say (MPEG-4 audio).
    bool m_bExtensionDecides = false;
    // True when the first bytes of a file (at least 15) are this format's.
    // Null: the bytes never decide.
    bool (*m_pSniff)(const unsigned char* head, size_t size) = nullptr;
    // A new, unopened controller. Null: files of this type are not opened.
    IFormatController* (*m_pMakeController)() = nullptr;
    // ControllerRegistry::Create may make an empty controller of this type.
    bool m_bCreatable = false;
    // Bytes of source audio a fragment covers (split by size). Null: 0.
    int64_t (*m_pFragmentSize)(const AudioFragment& fragment) = nullptr;
    // The fragment's range copy writes at least one whole frame of audio.
    // Null: true when its length is above 0.
    bool (*m_pHoldsAudio)(const AudioFragment& fragment) = nullptr;
    // The format's writer for one save of the document: its output record,
    // what it writes around and in place of the fragments' range copies, or
    // its whole-document save (see FormatWriter). Null: a writer of no steps,
    // which gives no output record (the save fails).
    std::unique_ptr<FormatWriter> (*m_pMakeWriter)(AudioFile& document) = nullptr;
    // The format's gain processor. Null: none.
    std::unique_ptr<IGain> (*m_pMakeGain)() = nullptr;
    // The largest gain that keeps the range below clipping. Null: false.
    bool (*m_pGetMaxGain)(AudioFile* document, int startMs, int lengthMs, double& dB) = nullptr;
    // The desktop's player for the format's files.
    PlayerKind m_nPlayerKind = PlayerKind::kNone;
    // Fills in what the player needs of an open source beyond its kind and
    // descriptor, so that it neither parses nor scans the file itself (the
    // MP3 frame table, the WAV data chunk's layout). Null: nothing.
    void (*m_pPlayerFacts)(IFormatController& source, PlaybackSource* out) = nullptr;
    // FormatList bits: where the window lists the extensions.
    unsigned m_nWindowLists = 0;
    // Place in the window's lists, lowest first (MP3 leads: it is the
    // format the application cuts most).
    int m_nWindowOrder = 0;
    // The extension of part names, with the full stop. Empty: the display
    // name's own extension.
    std::wstring m_sPartExtension;
};

// The fragment's copy would hold audio, as its source's format judges it.
bool FragmentHoldsAudio(const AudioFragment& fragment);

// The writer of one save of the document, made by the row of its type.
std::unique_ptr<FormatWriter> MakeFormatWriter(AudioFile& document);

// The rows in detection order.
const std::vector<FormatRow>& FormatRows();
// The row of a type; null for a type that is no audio format (CUE, none).
const FormatRow* FindFormat(int type);
// The row claiming the extension (without the full stop, any case); null
// when none does.
const FormatRow* FindFormatByExtension(const std::wstring& extension);

// The extensions (lower case, no full stop) of the given window list, in the
// rows' window order; the open panel and the open routine also take "cue".
std::vector<std::wstring> WindowExtensions(FormatList list);
// The extension, with the full stop, that part names of a document of `type`
// take in place of the display name's own; empty: the display name's.
std::wstring PartExtension(int type);
