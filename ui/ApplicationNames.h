#pragma once

#include <QString>

// The name the user sees: the empty window's title and the alerts' title.
QString ProductName();

// Sets the organisation and application names, under which the settings
// live. No display name is set: on Linux Qt appends it to every window title
// (" — " and the name), and the window's title is the open file's stem alone.
void SetApplicationNames();
