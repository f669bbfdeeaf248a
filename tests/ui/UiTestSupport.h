#pragma once

// The one QApplication of the ui test program, made on first use (a global
// test environment also makes it before the first test). Settings go to
// Qt's test locations, never to the user's.
void EnsureQtApplication();
