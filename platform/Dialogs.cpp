/*
 * Holds the process-wide alert title and installed dialogs; SetDialogs swaps the pointer that
 * GetDialogs returns.
 */
#include "platform/Dialogs.h"

#include "platform/QtDialogs.h"

namespace {
// Lives for the whole program, so the default pointer never dangles.
QtDialogs g_QtDialogs;
Dialogs* g_pDialogs = &g_QtDialogs;
QString g_sAlertTitle;
} // namespace

void SetAlertTitle(const QString& title)
{
    g_sAlertTitle = title;
}

QString AlertTitle()
{
    return g_sAlertTitle;
}

Dialogs* GetDialogs()
{
    return g_pDialogs;
}

Dialogs* SetDialogs(Dialogs* dialogs)
{
    Dialogs* previous = g_pDialogs;
    g_pDialogs = dialogs ? dialogs : &g_QtDialogs;
    return previous;
}
