#pragma once

#include <cstdint>
#include <vector>

class AudioFile;
class IFormatController;

// Which of the desktop's players reads a format's files.
enum class PlayerKind {
    kNone, // the format is not played
    kMpeg, // MPEG audio, decoded as it plays
    kPcm,  // RIFF/WAVE sample frames, read as they are
};

// What the desktop's player is handed of an open source, as its format's
// row gives it, so that it neither opens, sniffs, parses nor scans the file
// again: it reads the bytes the source was opened with.
struct PlaybackSource {
    // Where a PCM source's sample frames lie and how they are laid out.
    struct Pcm {
        uint64_t m_nDataOffset = 0; // the first byte of the first frame
        uint64_t m_nDataBytes = 0;  // whole frames only, within the file
        int m_nSampleRate = 0;
        int m_nChannels = 0;
        int m_nSampleBytes = 0; // of one sample of one channel, 1 to 4
        bool m_bFloat = false;  // 32-bit float samples, else integer PCM
    };

    PlayerKind m_nKind = PlayerKind::kNone;
    // The descriptor the source reads its file through; it stays the
    // source's (a player reads a duplicate of its own). -1 when none.
    int m_nDescriptor = -1;
    // MP3: the byte offset of each audio frame from the engine's scan;
    // empty otherwise.
    std::vector<uint32_t> m_FrameOffsets;
    // PCM: the data chunk's frames.
    Pcm m_Pcm;

    // The source as its player reads it; nothing plays (kind none) once the
    // bytes it opened may have changed.
    static PlaybackSource Of(IFormatController& source);
    // The same for the open source of a document's own file, the one its
    // fragments hold (else the registry's, when they hold other sources
    // only); kind none when that file is not open.
    static PlaybackSource OfDocument(AudioFile& document);
    // That source is open and still holds the bytes it opened: a player
    // loaded from it plays what the document shows.
    static bool IsPlayable(AudioFile& document);
};
