#pragma once

#include "engine/ControllerRegistry.h"

#include <vector>

// While it lives, the engine's registry makes MP3 controllers that record,
// for every open, whether it was asked to decode the peak table; other types
// get no controller. The previous factory comes back after.
class OpenRecorder {
public:
    OpenRecorder();
    ~OpenRecorder();
    OpenRecorder(const OpenRecorder&) = delete;
    OpenRecorder& operator=(const OpenRecorder&) = delete;

    // One entry per open since the last call, in order: true when it
    // pre-decoded.
    std::vector<bool> Take();

private:
    std::vector<bool> m_Opens;
    ControllerRegistry::Factory m_Previous;
};
