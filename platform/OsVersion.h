#pragma once

#include <QString>

// The system version the layout code compares with "10.14": one fixed answer
// on this platform, chosen so that the window lays out right under Qt.
QString osVersion();
