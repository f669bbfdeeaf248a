#pragma once

class QMessageBox;

// Makes ShowMessageBox show an application-modal QMessageBox over the active
// window, titled as every alert is (AlertTitle). The application installs it
// once at start-up.
void InstallQtMessageBox();

// The width an alert needs for its whole title in a window manager's title
// bar: the title in the bold title font, with room for the bar's icon and
// buttons. Qt cannot measure the window manager's own font, so a bold face,
// the wider one, stands for it.
int AlertTitleWidth(const QMessageBox& box);

// Widens the box to that width where its texts leave it narrower; a short
// text gives a box whose title would be cut. Called once its texts, icon and
// buttons are set: setting those lays the box out anew.
void FitAlertTitle(QMessageBox& box);
