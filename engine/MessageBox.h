#pragma once

#include <functional>
#include <string>

// Shows a text in a modal alert and returns when it is dismissed. The
// application installs a handler that shows a dialog; the default writes the
// text to the standard error stream; tests install one that records it.
void ShowMessageBox(const std::wstring& text);

using MessageBoxHandler = std::function<void(const std::wstring&)>;
// Installs `handler` (an empty one restores the default); returns the previous one.
MessageBoxHandler SetMessageBoxHandler(MessageBoxHandler handler);
