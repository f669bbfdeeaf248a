#pragma once

#include "engine/formats/FormatTable.h"

#include <QString>
#include <QStringList>

// The engine's window lists of extensions as the panels take them. The
// Open panel's own types lead every list, so that a chooser offers the
// formats the window opens directly first.
QStringList WindowTypes(FormatList list);

// Whether the path's extension is in the list, ignoring case.
bool HasWindowType(const QString& path, FormatList list);
