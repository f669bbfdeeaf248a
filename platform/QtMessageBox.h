#pragma once

// Makes ShowMessageBox show an application-modal QMessageBox over the active
// window, titled as every alert is (AlertTitle). The application installs it
// once at start-up.
void InstallQtMessageBox();
