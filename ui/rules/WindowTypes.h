#pragma once

#include "engine/formats/FormatTable.h"

#include <QString>
#include <QStringList>

// The engine's window lists of extensions as the panels take them, in the
// table's window order (MP3 first).
QStringList WindowTypes(FormatList list);

// Whether the path's extension is in the list, ignoring case.
bool HasWindowType(const QString& path, FormatList list);
