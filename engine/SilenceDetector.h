#pragma once

// Threshold level and shortest silence and sound, from the silence panel.
struct SilenceParams {
    double m_dLevel = -40.0;           // dB
    double m_dSilenceDuration = 500.0; // ms
    double m_dSoundDuration = 250.0;   // ms
};

// Finds the silences of a document from its sources' peak tables.
class SilenceDetector {
};
