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
class JoinFrame {
public:
    enum Outcome {
        kSelfContained, // main_data_begin is 0: written as it is
        kRebuilt,       // rebuilt with the frame's own header
        kEnlarged,      // rebuilt with a larger bitrate
        kUnchanged,     // cannot be rebuilt (no bitrate holds it, the reservoir
                        // reaches before the first frame, frames that are no
                        // whole Layer III frames): written as it is
    };

    // Examines frame `index` of the table, reading the source through `in`
    // (`fileSize` bytes). False only when the source cannot be read where
    // its table says it has bytes; every other problem gives kUnchanged.
    bool Build(const CMP3Info& frames, std::istream& in, int fileSize, int index);

    Outcome GetOutcome() const { return m_nOutcome; }
    // The frame's bytes in the source: up to the next header, or the last
    // frame's length by its own header.
    int GetSourceLength() const { return m_nSourceLength; }
    // The self-contained frame (kRebuilt, kEnlarged); empty otherwise.
    const std::vector<uint8_t>& GetBytes() const { return m_Bytes; }
    bool IsRebuilt() const { return m_nOutcome == kRebuilt || m_nOutcome == kEnlarged; }
    // Bytes the written frame adds to the source's frame (0 unless rebuilt).
    int GetGrowth() const
    {
        return IsRebuilt() ? static_cast<int>(m_Bytes.size()) - m_nSourceLength : 0;
    }

private:
    Outcome m_nOutcome = kUnchanged;
    int m_nSourceLength = 0;
    std::vector<uint8_t> m_Bytes;
};
