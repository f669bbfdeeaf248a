#pragma once

#include "engine/AudioFragment.h"
#include "engine/formats/mp3/JoinFrame.h"
#include "engine/formats/mp3/Mp3Controller.h"

#include <vector>

class IFormatController;

// How the fragments of an MP3 output are written, worked out before any
// byte is: each fragment's frames by the copy reading, whether its first
// frame follows its own predecessor in the source, and where it does not
// (the output's first frame, the first after every join of fragments,
// across sources too), that frame's self-contained form or a run of
// rebuilt frames. The Xing frame,
// written ahead of the audio, counts by the same plan the range copy writes by.
class Mp3OutputPlan {
public:
    struct Piece {
        IFormatController* m_pSource = nullptr;
        Mp3Controller* m_pMp3 = nullptr; // null: not an MP3 source
        int m_nStartMs = 0;
        int m_nLengthMs = 0;
        Mp3Controller::FrameSpan m_Span; // the copy reading; empty when no frame
        bool m_bJoined = false;          // its first frame follows another frame
        JoinFrame m_First;               // built when joined
    };

    // False when an MP3 source's range is unusable or its bytes cannot be read.
    bool Make(const std::vector<AudioFragment>& fragments);

    const std::vector<Piece>& GetPieces() const { return m_Pieces; }
    // Some rebuilt frame is written with another bitrate than its source's:
    // the output is a VBR stream.
    bool ChangesBitrate() const;
    // First frames of joins by outcome.
    int Count(JoinFrame::Outcome outcome) const;

private:
    std::vector<Piece> m_Pieces;
};
