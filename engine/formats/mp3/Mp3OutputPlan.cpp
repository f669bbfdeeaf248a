/*
 * Builds the plan in two passes over the fragments. The first records each fragment's frame span
 * and marks it joined when its first frame does not follow the last frame written. The second
 * builds each joined piece's self-contained first frame. ChangesBitrate and Count read only joined
 * pieces, since only they have a built frame.
 */
#include "engine/formats/mp3/Mp3OutputPlan.h"

bool Mp3OutputPlan::Make(const std::vector<AudioFragment>& fragments)
{
    m_Pieces.clear();
    m_Pieces.reserve(fragments.size());
    // The last frame written so far: its source and the frame after it.
    const Mp3Controller* lastSource = nullptr;
    int lastEnd = -1;
    for (const AudioFragment& fragment : fragments) {
        Piece piece;
        piece.m_pSource = fragment.m_pSource;
        piece.m_pMp3 = dynamic_cast<Mp3Controller*>(fragment.m_pSource);
        piece.m_nStartMs = fragment.m_nStart;
        piece.m_nLengthMs = fragment.m_nLength;
        if (!piece.m_pMp3) {
            // A non-MP3 source breaks the chain, so the next MP3 piece counts as joined; a
            // fragment with no source leaves it as it is.
            if (fragment.m_pSource)
                lastSource = nullptr;
            m_Pieces.push_back(std::move(piece));
            continue;
        }
        if (!piece.m_pMp3->GetCopySpan(fragment.m_nStart, fragment.m_nLength, &piece.m_Span))
            return false;
        const Mp3Controller::FrameSpan& span = piece.m_Span;
        if (span.m_nFirst < span.m_nEnd) {
            // Example: a piece ending at frame 20 followed by one from frame 20 of the same source
            // is not joined, while one from frame 21 is; the first MP3 piece with frames is always
            // joined.
            piece.m_bJoined = piece.m_pMp3 != lastSource || span.m_nFirst != lastEnd;
            lastSource = piece.m_pMp3;
            lastEnd = span.m_nEnd;
        }
        m_Pieces.push_back(std::move(piece));
    }
    // A run of rebuilt frames stays within its piece; the source frame
    // behind it needs its reservoir only when the next piece goes on with it.
    for (size_t i = 0; i < m_Pieces.size(); ++i) {
        Piece& piece = m_Pieces[i];
        if (!piece.m_bJoined)
            continue;
        bool continued = false;
        for (size_t j = i + 1; j < m_Pieces.size(); ++j) {
            const Piece& next = m_Pieces[j];
            if (next.m_pMp3 && next.m_Span.m_nFirst >= next.m_Span.m_nEnd)
                continue;
            // Empty MP3 pieces and sourceless pieces are passed over, so continued holds only when
            // the next piece with frames carries on from this one's last frame.
            continued = next.m_pMp3 && !next.m_bJoined;
            if (next.m_pMp3 || next.m_pSource)
                break;
        }
        if (!piece.m_pMp3->BuildJoinFrame(piece.m_Span.m_nFirst, &piece.m_First, piece.m_Span.m_nEnd, continued))
            return false;
    }
    return true;
}

bool Mp3OutputPlan::ChangesBitrate() const
{
    for (const Piece& piece : m_Pieces)
        if (piece.m_bJoined && piece.m_First.ChangesBitrate())
            return true;
    return false;
}

int Mp3OutputPlan::Count(JoinFrame::Outcome outcome) const
{
    int count = 0;
    for (const Piece& piece : m_Pieces)
        if (piece.m_bJoined && piece.m_First.GetOutcome() == outcome)
            ++count;
    return count;
}
