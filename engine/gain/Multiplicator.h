#pragma once

#include <vector>

// The quiet end of every fade, in dB: fades start from it and end at it.
constexpr int kFadeFloorDb = -40;

// One envelope segment; covers m_nStart <= p < m_nStart + m_nLength and moves
// linearly in amplitude from its start gain to its end gain (dB).
struct GainFragment {
    int m_nStart = 0;
    int m_nLength = 0;
    double m_dStartGain = 0.0;
    double m_dEndGain = 0.0;
};

// A gain envelope over a millisecond time line: the gain at a position is the
// sum of the segments covering it. Segments stay in the order added.
class Multiplicator {
public:
    using Fragments = std::vector<GainFragment>;

    bool AddFragment(int startMs, int lengthMs, double startDb, double endDb);
    // Writes the gain at the position (0 dB when uncovered); false for pos < 0.
    bool GetGain(int posMs, double* dB) const;
    bool HasGain() const;
    void Clear() { m_Fragments.clear(); }
    int GetLength() const { return m_nLength; }
    void SetLength(int ms) { m_nLength = ms; }
    bool GetConstantGain(int startMs, int lengthMs, double* dB) const;
    bool SetConstantGain(int startMs, int lengthMs, double dB);
    Fragments::iterator FindFragment(int startMs, int lengthMs);
    const Fragments& GetFragments() const { return m_Fragments; }

private:
    Fragments m_Fragments;
    int m_nLength = -1;
};
