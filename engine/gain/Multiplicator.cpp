/*
 * Keeps a gain envelope as a list of segments whose gains add up in dB at each position, with
 * ramps interpolated in amplitude and turned back into dB. The constant-gain pair reads the total
 * over a range and sets it through the one segment whose start and length equal that range's,
 * adding such a segment when none exists.
 */
#include "engine/gain/Multiplicator.h"

#include <cmath>

bool Multiplicator::AddFragment(int startMs, int lengthMs, double startDb, double endDb)
{
    m_Fragments.push_back({startMs, lengthMs, startDb, endDb});
    return true;
}

bool Multiplicator::GetGain(int posMs, double* dB) const
{
    *dB = 0.0;
    if (posMs < 0)
        return false;
    double sum = 0.0;
    // A segment covers its start up to, but not including, start plus length, so a length of 0 or
    // less covers nothing.
    for (const GainFragment& g : m_Fragments) {
        // 64-bit end: a segment near INT_MAX must not wrap.
        if (g.m_nStart > posMs || posMs >= static_cast<long long>(g.m_nStart) + g.m_nLength)
            continue;
        if (g.m_dStartGain == g.m_dEndGain) {
            sum += g.m_dStartGain;
        } else {
            // For a ramp from 0 dB to -20 dB, a0 is 1 and a1 is 0.1, so halfway a is 0.55, about
            // -5.2 dB.
            const double a0 = std::pow(10.0, g.m_dStartGain / 20.0);
            const double a1 = std::pow(10.0, g.m_dEndGain / 20.0);
            // The offset in double: pos - start can exceed int for a far-negative start.
            const double a = a0
                             + (static_cast<double>(posMs) - g.m_nStart) * (a1 - a0) / static_cast<double>(g.m_nLength);
            sum += 20.0 * std::log10(a);
        }
        *dB = sum;
    }
    return true;
}

bool Multiplicator::HasGain() const
{
    for (const GainFragment& g : m_Fragments) {
        // NaN compares unequal, so it counts as a gain.
        if (g.m_dStartGain != 0.0 || g.m_dEndGain != 0.0)
            return true;
    }
    return false;
}

bool Multiplicator::GetConstantGain(int startMs, int lengthMs, double* dB) const
{
    *dB = 0.0;
    if (startMs < 0 || lengthMs <= 0)
        return false;
    double sum = 0.0;
    const long long end = static_cast<long long>(startMs) + lengthMs;
    for (const GainFragment& g : m_Fragments) {
        // Only segments that hold the whole range count, and each adds its start gain even when it
        // is a ramp.
        if (g.m_nStart <= startMs && end <= static_cast<long long>(g.m_nStart) + g.m_nLength)
            sum += g.m_dStartGain;
    }
    *dB = sum;
    return true;
}

bool Multiplicator::SetConstantGain(int startMs, int lengthMs, double dB)
{
    if (startMs < 0 || lengthMs <= 0)
        return false;
    double s = 0.0;
    GetConstantGain(startMs, lengthMs, &s);
    auto it = FindFragment(startMs, lengthMs);
    if (it != m_Fragments.end()) {
        // s always includes this segment, since its range is the queried one, so removing its own
        // gain leaves the rest: others 3, this 2, s 5 and a target of 6 give 6 - (5 - 2) = 3.
        const double g = dB - (s - it->m_dStartGain);
        it->m_dStartGain = g;
        it->m_dEndGain = g;
    } else {
        // With no exact segment, a new one of dB - s brings the total to dB.
        m_Fragments.push_back({startMs, lengthMs, dB - s, dB - s});
    }
    return true;
}

Multiplicator::Fragments::iterator Multiplicator::FindFragment(int startMs, int lengthMs)
{
    for (auto it = m_Fragments.begin(); it != m_Fragments.end(); ++it) {
        if (it->m_nStart == startMs && it->m_nLength == lengthMs)
            return it;
    }
    return m_Fragments.end();
}
