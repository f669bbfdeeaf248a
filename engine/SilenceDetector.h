#pragma once

#include "engine/GraphSample.h"

#include <utility>
#include <vector>

class AudioFile;

// Threshold level and shortest silence and sound, from the silence panel.
struct SilenceParams {
    double m_dLevel = 0.0;           // dB
    double m_dSilenceDuration = 0.0; // ms
    double m_dSoundDuration = 0.0;   // ms
};

// Finds the silences of a document from its sources' peak tables: runs of
// entries inside a band around zero that last longer than the shortest
// silence and end where a sound longer than the shortest sound begins, or at
// the end of the document. Results are (start ms, length ms) in document time.
class SilenceDetector {
public:
    // Appends the silences of the document to `out` (which is not cleared).
    // False only for a null document.
    bool Detect(AudioFile* document, const SilenceParams& params, std::vector<std::pair<int, int>>& out);
    // Scans one fragment's entries of `d` ms each, carrying the open runs
    // across calls. Always true.
    bool ScanPeaks(const GraphSample* first, const GraphSample* last, const SilenceParams& params,
                   std::vector<std::pair<int, int>>& out, double d);

    // The band of silent peak bytes for a level: an entry is sound when its
    // minimum is below lo or its maximum above hi. Digital zero (127..128)
    // always lies inside.
    static void GetBand(double levelDb, int* lo, int* hi);

private:
    int m_nSilence = 0;  // ms of the open silence run, up to what has been scanned
    int m_nSound = 0;    // ms of the open sound run, up to what has been scanned
    int m_nPosition = 0; // document time at the start of the fragment being scanned
};
