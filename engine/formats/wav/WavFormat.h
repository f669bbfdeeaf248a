#pragma once

#include "engine/formats/FormatTable.h"

// The WAV row of the format table.
FormatRow MakeWavFormatRow();
