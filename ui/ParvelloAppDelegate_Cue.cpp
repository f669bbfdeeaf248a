#include "ui/ParvelloAppDelegate.h"

bool ParvelloAppDelegate::openCue(const QString&)
{
    return false;
}
