#pragma once

#include <QString>

// The system version the window code compares with "10.14": one fixed
// answer on this platform, "10.13". Under Qt the scroll area's visible
// rectangle already leaves out the ruler's margin, so the later systems'
// subtraction of the ruler height must not run; the earlier systems' white
// button titles suit the window's dark panels.
QString osVersion();
