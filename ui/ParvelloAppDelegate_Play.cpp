#include "ui/ParvelloAppDelegate.h"

bool ParvelloAppDelegate::isPlaying() const
{
    return false;
}

void ParvelloAppDelegate::play() {}

void ParvelloAppDelegate::stopPlay() {}

void ParvelloAppDelegate::volumeChanged() {}

void ParvelloAppDelegate::cursorPosChanged() {}

double ParvelloAppDelegate::multiplierForPosition(int) const
{
    return 1.0;
}
