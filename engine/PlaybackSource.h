#pragma once

#include <cstdint>
#include <string>
#include <vector>

class IFormatController;

// Which of the desktop's players reads a format's files.
enum class PlayerKind {
    kNone, // the format is not played
    kMpeg, // MPEG audio, decoded as it plays
    kPcm,  // RIFF/WAVE sample frames, read as they are
};

// What the desktop's player is handed for a file, as its format's row
// gives it, so that it neither sniffs nor scans the file again.
struct PlaybackSource {
    PlayerKind m_nKind = PlayerKind::kNone;
    // MP3: the byte offset of each audio frame from the engine's scan;
    // empty otherwise.
    std::vector<uint32_t> m_FrameOffsets;

    // The source of the open controller of the path, or, when none holds
    // it, of the format its bytes show.
    static PlaybackSource ForPath(const std::wstring& path);
    static PlaybackSource Of(IFormatController& source);
    // The file the player opens for the path: the path itself while it
    // names the bytes its controller opened; once the file was moved or
    // deleted, the controller's own descriptor (through the process's link
    // to it); empty once the bytes changed, and nothing plays.
    static std::wstring PlayablePath(const std::wstring& path);
};
