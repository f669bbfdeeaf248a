#pragma once

#include <climits>
#include <cstdint>
#include <istream>
#include <memory>
#include <string>
#include <vector>

class IProgress;

// Frame scanner of an MPEG audio Layer III source: one forward pass over the
// file that records the byte offset of every frame header (the frame table)
// and gathers the stream facts. Never decodes, never reads more of a frame
// than its header (and 40 bytes of the first one, for a VBR header frame).
//
// Offsets are signed 32-bit: sources of 2 GiB or more are refused.
// The facts are plain members, read directly by the controller; the frame
// table and the facts must not change while pre-decoding threads read them.
class CMP3Info {
public:
    // Size of the read block of a buffered scan; it exists only during the scan.
    static constexpr int kBufferSize = 10 * 1024 * 1024;
    // Bytes a refill keeps in front of the new block, so a search may step back.
    static constexpr int kRefillKeep = 100;
    // Bytes examined at the first header for a VBR header frame.
    static constexpr int kVbrProbeSize = 40;
    // Read block of the first-header search: the first frames lie near the
    // start, behind an ID3v2 tag that is skipped by a seek.
    static constexpr int kFirstHeaderBlock = 64 * 1024;

    // Scans `path` (buffered, no progress) unless it is empty.
    explicit CMP3Info(const std::wstring& path = std::wstring());
    ~CMP3Info();
    CMP3Info(const CMP3Info&) = delete;
    CMP3Info& operator=(const CMP3Info&) = delete;

    // Clears the facts and the frame table (not the buffer state).
    void Reset();
    // Both searches stop where the file's trailing tags begin (see
    // TrailingTags): whatever their bytes hold, no frame is looked for there.
    //
    // Facts of the first Layer III header with a valid sample rate whose frame
    // is followed by another header, an ID3v1 tag or the end of the audio (a
    // sync pattern inside other audio data is no frame). True also when the
    // file holds no such header (version stays 0); false when the file does
    // not open or 101 headers came without a usable one.
    bool ReadFirstHeader(const std::wstring& path);
    // The same through a stream the caller holds open, from its first byte.
    bool ReadFirstHeader(std::istream& in);
    // Full scan. `start` below 1 resets first; a larger one keeps the table and
    // the facts and adds to them (the file is still read from its first byte).
    // Until a frame is accepted, a header whose frame is not followed as
    // ReadFirstHeader requires is left out of the table and the facts. A
    // frame that runs past the audio's end (into the trailing tags or past
    // the file's end) is left out too: before any frame it is a sync
    // pattern in other data, behind one it ends the scan.
    // False when the file does not open, is 2 GiB or more, or more than 100
    // headers in a row were rejected.
    bool Scan(const std::wstring& path, int start, bool buffered, IProgress* progress);
    // The same through a stream the caller holds open on `path`.
    bool Scan(std::istream& in, const std::wstring& path, int start, bool buffered, IProgress* progress);
    // Moves `skip` bytes forward, then searches the next frame header (passing
    // ID3v2 tags and, until a frame is accepted, a VBR header frame), records
    // its offset and leaves the read position right behind its 4 bytes.
    bool FindHeader(std::istream& in, uint8_t header[4], int skip, bool buffered);

    // Where the audio of the last scanned file ends: at its last whole
    // frame. That is the start of its trailing tags, else its size; where
    // the last frame is cut short, the start of that frame (the end of the
    // one before, when fewer than 4 bytes of it are left).
    int GetAudioEnd() const { return m_nAudioEnd; }
    // The offset of an ID3v2 tag appended to the audio of the last scanned
    // file, -1 without one: the one nearest the audio of those with a footer
    // that the trailing tags hold, else one without a footer that ends
    // where the trailing tags begin (or the file ends) and starts behind the
    // last whole frame or inside a last frame it cuts short.
    int GetAppendedId3v2() const { return m_nAppendedId3v2 >= 0 ? m_nAppendedId3v2 : m_nPeeledId3v2; }
    // Frames from the last one back among which a last frame cut short by
    // an appended ID3v2 tag is looked for (the tag's bytes may hold what
    // passes for frames).
    static constexpr int kTagSearchFrames = 64;

    // index < 0: the first entry; index >= count: the last; -1 when empty.
    int GetFrameOffset(int index) const;
    int GetFrameCount() const;
    // 0 when the table is empty.
    int GetFirstFrameOffset() const;
    int GetLastFrameOffset() const;
    const std::vector<uint32_t>& GetFrames() const { return m_Frames; }

    // `frame` holds kVbrProbeSize bytes from a header: "Xing" at the side
    // information's end for its version and channel mode.
    static bool HasXingTag(const uint8_t* frame);
    enum VbrHeaderKind { VBR_NONE, VBR_XING, VBR_INFO, VBR_VBRI };
    // Which VBR header frame, if any, the kVbrProbeSize bytes from a header hold.
    static VbrHeaderKind GetVbrHeaderKind(const uint8_t* frame);

    // The size of an open file, when it fits a signed 32-bit offset (a file of
    // 2 GiB or more is refused); the read position is left at the start.
    static bool GetStreamSize(std::istream& in, int* size);

    // Header helpers on the big-endian 32-bit value of 4 header bytes.
    static bool IsHeader(uint32_t v);
    // 3 MPEG-1, 2 MPEG-2, 1 MPEG-2.5, 0 reserved.
    static int VersionOf(uint32_t v);
    // 3 Layer III, 2 Layer II, 1 Layer I, 0 reserved.
    static int LayerOf(uint32_t v);
    // kbit/s; 0 free format, -1 index 15 or an unknown version/layer.
    static int BitrateOf(int versionId, int layer, int index);
    // Hz; 0 for index 3 or version 0.
    static int SampleRateOf(int versionId, int index);
    // Bytes; 0 when the bitrate or the sample rate is not usable.
    static int FrameLength(int versionId, int layer, int bitrateKbps, int sampleRate, int padding);
    // Frame length straight from a header value; 0 when not computable.
    static int FrameLengthOf(uint32_t v);
    // Header, (CRC) and side information: 36/21 MPEG-1, 21/13 MPEG-2 and 2.5,
    // two channels / mono, without the CRC bytes.
    static int SideInfoSize(int versionId, int mode);

    // Moves the buffered scan `n` bytes on (or back inside its block),
    // seeking past the block instead of reading what lies between; the new
    // file position, -1 when the stream cannot get there.
    int SkipBuffered(std::istream& in, int n);
    // Unused by the system; kept small.
    static void ReverseBytes(uint8_t* bytes, int count);
    static std::wstring GetGenreText(int genre);
    static std::wstring FormatMinutesSeconds(int seconds);

    bool FillBuffer(std::istream& in);
    bool ReadBuffered(std::istream& in, uint8_t* dest, int count, int* read);

    // The facts.
    std::wstring m_sFileName;
    uint64_t m_nFlags = 0;       // bit 1: the scan counted a frame
    int m_nFrameCount = 0;       // frames accepted by the scan
    int m_nDuration = 0;         // ms, truncated sum of the accepted frames
    int m_nVersionId = 0;        // 3 MPEG-1, 2 MPEG-2, 1 MPEG-2.5, 0 none
    int m_nLayer = 0;            // 3 Layer III
    bool m_bProtection = false;  // protection bit as stored: true = no CRC
    unsigned int m_nBitrate = 0; // average kbit/s
    int m_nSampleRate = 0;
    int m_nMode = 0; // 0 stereo, 1 joint, 2 dual, 3 mono
    int m_nEmphasis = 0;
    bool m_bCopyright = false;
    bool m_bOriginal = false;
    bool m_bVBR = false; // the file starts with a Xing or VBRI frame

private:
    // Reads up to `count` bytes at the current position (buffered or not);
    // returns the number read.
    int ReadBytes(std::istream& in, uint8_t* dest, int count, bool buffered);
    // Moves forward; false when the data runs out (buffered) or the position
    // did not change (unbuffered).
    bool Skip(std::istream& in, int n, bool buffered);
    void StepBack(std::istream& in, int n, bool buffered);
    int Tell(std::istream& in, bool buffered);
    void EmptyBuffer();
    // Buffered: moves to the next byte where a header or an ID3v2 tag can
    // start, or to where fewer than 4 bytes of the audio are left. Finds what
    // a byte-by-byte search finds, at a cost of a few instructions a byte.
    void SkipToCandidate(std::istream& in, int64_t* pos);
    // The audio end of the file, taken before any search.
    void FindAudioEnd(std::istream& in, int size);
    // True when the frame of header `v` at `offset` ends where another
    // header, an ID3v1 tag or the audio (`end`) ends; the stream's position
    // is kept.
    bool IsFollowedByFrame(std::istream& in, uint32_t v, int offset, int end);

    struct Accepted {
        uint32_t m_nOffset;
        int m_nLength;
        int m_nBitrate;
    };
    // The end an ID3v2 tag header at `offset` gives (footer included), -1
    // when the n bytes at `b` hold none.
    static int Id3v2TagEnd(const uint8_t* b, size_t n, int offset);
    // The first of `count` frames, oldest first, inside which, behind its
    // header, an ID3v2 tag starts that ends at `tagsStart`; -1 when none.
    static int TagInLastFrames(std::istream& in, const Accepted* frames, int count, int tagsStart, int* tagStart);

    std::vector<uint32_t> m_Frames;
    int m_nAppendedId3v2 = -1;   // a tag without footer at the audio's end
    int m_nPeeledId3v2 = -1;     // the trailing tags' ID3v2 tag nearest the audio
    int m_nStreamSize = INT_MAX; // bytes that may be searched: the audio's end
    int m_nAudioEnd = 0;
    int m_nBlockSize = kBufferSize;      // bytes a refill reads at most
    std::unique_ptr<uint8_t[]> m_Buffer; // only during a buffered search
    int m_nFill = 0;
    int m_nBase = 0;
    int m_nPos = 0;
};
