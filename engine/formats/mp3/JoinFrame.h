#pragma once

#include <cstdint>
#include <istream>
#include <vector>

class CMP3Info;

// The first frame of an output, or the first after a join of fragments,
// written so that it decodes without the frames that came before it in its
// source. Layer III main data may start up to 511 bytes (255 for MPEG-2 and
// 2.5) before the frame, in the bodies of earlier frames; behind a cut those
// bytes are not there. The self-contained form sets main_data_begin to 0 and
// carries, behind the side information, the frame's own main data, zeros,
// and then the rest of the source's reservoir up to the end of its own body,
// so every later frame still finds the bytes its main_data_begin points at.
// That takes main_data_begin more bytes than the frame had: the header gets
// the smallest bitrate of the same stream whose frame holds them.
//
// Where no bitrate holds them, a run of frames is laid out anew from an
// empty reservoir: each frame's own main data (by part2_3_length) right
// behind the one before, taking larger bitrates of the stream where that
// helps, until the reservoir the next source frame borrows fits behind it;
// those bytes close the run and the source's frames follow unchanged. Where
// no layout exists within the frames allowed (dense 320 kbit/s streams),
// the run's first frames are written with silent granules: their bodies
// still carry the reservoir, and the worst case is a short silence.
class JoinFrame {
public:
    enum Outcome {
        kSelfContained, // main_data_begin is 0: written as it is
        kRebuilt,       // rebuilt with the frame's own header
        kEnlarged,      // rebuilt with a larger bitrate
        kRun,           // a run of frames rebuilt, every granule kept
        kSilenced,      // a run whose first frames have silent granules
        kUnchanged,     // cannot be rebuilt (frames that are no whole Layer
                        // III frames, no frame behind it within the limit):
                        // written as it is
    };

    // Examines frame `index` of the table, reading the source through `in`
    // up to `audioEnd`, where the frames end and any trailing tags begin. A run replaces frames before `limit` only
    // (-1: the table's end); `reservoirAtLimit` tells whether the source's frame `limit` follows the run in the output,
    // so that its reservoir must be there. False only when the source cannot be read where its table says it has bytes;
    // every other problem gives kUnchanged.
    bool Build(const CMP3Info& frames, std::istream& in, int audioEnd, int index, int limit = -1,
               bool reservoirAtLimit = true);

    Outcome GetOutcome() const { return m_nOutcome; }
    // The source's bytes the written frames stand for: the frame's up to the
    // next header (the last frame's length by its own header), a run's up to
    // the header of the source frame that follows it.
    int GetSourceLength() const { return m_nSourceLength; }
    // The written frames (kRebuilt, kEnlarged, kRun, kSilenced); empty otherwise.
    const std::vector<uint8_t>& GetBytes() const { return m_Bytes; }
    bool IsRebuilt() const { return m_nOutcome != kSelfContained && m_nOutcome != kUnchanged; }
    // Source frames the written frames replace, one for one (0 unless rebuilt).
    int GetFrameCount() const { return static_cast<int>(m_Offsets.size()); }
    // Where written frame k starts in GetBytes().
    int GetFrameOffset(int k) const { return m_Offsets[static_cast<size_t>(k)]; }
    // The first frames written with silent granules.
    int GetSilentFrames() const { return m_nSilent; }
    // Some written frame has another bitrate than its source frame.
    bool ChangesBitrate() const { return m_bBitrateChanged; }
    // Bytes the written frame adds to the source's frame (0 unless rebuilt).
    int GetGrowth() const { return IsRebuilt() ? static_cast<int>(m_Bytes.size()) - m_nSourceLength : 0; }

private:
    bool BuildSingle(const CMP3Info& frames, std::istream& in, int audioEnd, int index);
    bool BuildRun(const CMP3Info& frames, std::istream& in, int audioEnd, int index, int limit, bool reservoirAtLimit);

    Outcome m_nOutcome = kUnchanged;
    int m_nSourceLength = 0;
    std::vector<uint8_t> m_Bytes;
    std::vector<int> m_Offsets;
    int m_nSilent = 0;
    bool m_bBitrateChanged = false;
};
