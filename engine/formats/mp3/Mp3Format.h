#pragma once

#include "engine/formats/FormatTable.h"

// The MP3 row of the format table.
FormatRow MakeMp3FormatRow();
