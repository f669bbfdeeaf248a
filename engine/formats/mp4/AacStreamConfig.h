#pragma once

#include <cstdint>
#include <vector>

// What the global_gain walk needs of a track's AudioSpecificConfig.
struct AacStreamConfig {
    int m_nObjectType = 0;        // the core object type: 1 Main, 2 LC, 4 LTP, 17+ error resilient, 23 LD
    int m_nSfIndex = 0;           // sampling frequency index, 0-11
    int m_nChannelConfig = 0;     // 0: a program config element says
    int m_nFrameLength = 1024;    // 1024 or 960; 512 or 480 for low delay
    bool m_bSbrSignalled = false; // object type 5 or 29 in front of the core type
    bool m_bSectionResilience = false;
    bool m_bScaleFactorResilience = false;
    bool m_bSpectralResilience = false;

    // Reads the configuration from its own bits (the decoder library
    // reports a mono stream as stereo and some rates by the nearest common
    // one). False for a configuration the walk cannot follow: an explicit
    // frequency (index 15) or an object type that is no general audio coding.
    static bool Parse(const std::vector<uint8_t>& asc, AacStreamConfig* config);
};
