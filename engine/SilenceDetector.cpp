#include "engine/SilenceDetector.h"

#include "engine/AudioFile.h"
#include "engine/formats/IFormatController.h"

#include <algorithm>
#include <cmath>

void SilenceDetector::GetBand(double levelDb, int* lo, int* hi)
{
    const double a = std::pow(10.0, levelDb / 20.0);
    *lo = static_cast<int>(std::floor(127.0 - 128.0 * a + 0.5));
    *hi = static_cast<int>(std::floor(128.0 * a + 127.0 + 0.5));
    // The band is centred on 127, so below about -48 dB it would hold 127
    // alone and a decoder's digital zero (128, 128) would count as sound.
    *lo = std::min(*lo, 127);
    *hi = std::max(*hi, 128);
}

bool SilenceDetector::ScanPeaks(const GraphSample* first, const GraphSample* last, const SilenceParams& params,
                                std::vector<std::pair<int, int>>& out, double d)
{
    if (!first || last <= first)
        return true;
    int lo = 0;
    int hi = 0;
    GetBand(params.m_dLevel, &lo, &hi);
    constexpr long kNone = -1;
    long silStart = kNone;
    long sndStart = kNone;
    const long count = last - first;
    for (long n = 0; n < count; ++n) {
        const GraphSample& e = first[n];
        if (e.m_nMin < lo || e.m_nMax > hi) {
            if (sndStart == kNone)
                sndStart = n;
            if (m_nSound + (n - sndStart) * d > params.m_dSoundDuration) {
                // The sound is confirmed: the open silence ends where it began.
                if (silStart == kNone) {
                    if (m_nSilence > 0 && m_nSilence - m_nSound > params.m_dSilenceDuration)
                        out.emplace_back(m_nPosition - m_nSilence, m_nSilence - m_nSound);
                } else {
                    const int length = static_cast<int>((sndStart - silStart) * d + m_nSilence);
                    if (length > params.m_dSilenceDuration)
                        out.emplace_back(static_cast<int>(silStart * d + m_nPosition - m_nSilence), length);
                }
                m_nSilence = 0;
                silStart = kNone;
            }
        } else {
            if (silStart == kNone)
                silStart = n;
            if (m_nSilence + (n - silStart) * d > params.m_dSilenceDuration) {
                // Long enough: a sound that was not confirmed becomes part of it.
                m_nSound = 0;
                sndStart = kNone;
            }
        }
    }
    if (silStart != kNone)
        m_nSilence = static_cast<int>(m_nSilence + (count - silStart) * d);
    if (sndStart != kNone)
        m_nSound = static_cast<int>(m_nSound + (count - sndStart) * d);
    return true;
}

bool SilenceDetector::Detect(AudioFile* document, const SilenceParams& params, std::vector<std::pair<int, int>>& out)
{
    if (!document)
        return false;
    m_nSilence = 0;
    m_nSound = 0;
    m_nPosition = 0;
    for (const AudioFragment& fragment : document->GetFragments()) {
        IFormatController* source = fragment.m_pSource;
        const std::vector<GraphSample>* peaks = source ? source->GetPeaks() : nullptr;
        const double d = source ? source->GetPeakDuration() : 0.0;
        const long count = peaks ? static_cast<long>(peaks->size()) : 0;
        const long s = d > 0.0 ? static_cast<long>(fragment.m_nStart / d) : 0;
        long c = d > 0.0 ? static_cast<long>(fragment.m_nLength / d) : 0;
        if (!peaks || d <= 0.0 || count - s <= 0 || s < 0) {
            // Nothing of it is in a table, but it still takes its place in
            // the document: later intervals keep their document times, and an
            // open silence keeps reaching the position of the next fragment.
            m_nPosition += fragment.m_nLength;
            if (m_nSilence > 0)
                m_nSilence += std::max(fragment.m_nLength, 0);
            continue;
        }
        const long missing = std::max(0L, s + c - count);
        c = std::min(c, count - s);
        const GraphSample* data = peaks->data() + s;
        ScanPeaks(data, data + std::max(c, 0L), params, out, d);
        m_nPosition += fragment.m_nLength;
        m_nSilence = static_cast<int>(m_nSilence + d * missing);
    }
    if (m_nSilence >= 1 && m_nSilence - m_nSound > params.m_dSilenceDuration)
        out.emplace_back(m_nPosition - m_nSilence, m_nSilence - m_nSound);
    return true;
}
