#pragma once

#include "platform/PcmTransport.h"

#include <cstdint>
#include <memory>
#include <string>
#include <vector>

// Plays an MP3 file: libmpg123 decodes it on the player's decoding thread
// ahead of the output (see PcmTransport). Seeks are exact to the sample on the same frame
// time line as the waveform (no encoder delay is trimmed): libmpg123 is
// given the byte offset of every frame, from the caller's frame table or
// from a scan of the whole file when it opens. The output stays open,
// paused or playing, as long as the player lives.
class Mp3Player : public PcmTransport {
public:
    // Opens the file and the output, paused at 0. Null, with a reason in
    // *error (when given), for a file that does not decode as MPEG audio or when
    // no output opens; a file is refused before any output is asked for,
    // and a sound server is never waited for.
    // `frameOffsets` lists the byte offset of each audio frame header in file
    // order (the VBR header frame left out); a table that does not fit the
    // file, or none, makes the player scan the file instead.
    static std::unique_ptr<Mp3Player> Open(const std::string& path, const std::vector<uint32_t>& frameOffsets,
                                           std::string* error);
    static std::unique_ptr<Mp3Player> Open(const std::string& path, std::string* error);
    // The same for a file already open for reading on `descriptor`, which
    // stays the caller's: the player reads a duplicate of its own, by
    // position, so that neither moves the other's file offset.
    static std::unique_ptr<Mp3Player> OpenDescriptor(int descriptor, const std::vector<uint32_t>& frameOffsets,
                                                     std::string* error);

    // Bytes the decoder has read from the file so far.
    long long BytesRead() const;

private:
    class Decoder;

    explicit Mp3Player(std::unique_ptr<Decoder> decoder);
    // Opens the player over `fd`, which it owns from here on.
    static std::unique_ptr<Mp3Player> OpenOwned(int fd, const std::vector<uint32_t>& frameOffsets, std::string* error);
};
