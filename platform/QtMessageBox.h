#pragma once

// Makes ShowMessageBox show an application-modal QMessageBox over the
// active window. The application installs it once at start-up.
void InstallQtMessageBox();
