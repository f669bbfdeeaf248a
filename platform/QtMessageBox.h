#pragma once

#include <QString>

// Makes ShowMessageBox show an application-modal QMessageBox titled `title`
// over the active window. The application installs it once at start-up.
void InstallQtMessageBox(const QString& title);
