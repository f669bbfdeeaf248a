#pragma once

#include "engine/formats/FormatTable.h"

// The MPEG-4 audio row of the format table.
FormatRow MakeMp4FormatRow();
