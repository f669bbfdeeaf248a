#include "ui/rules/FirstWindowSize.h"

#include <algorithm>

QSize FirstWindowSize(const QSize& wanted, const QRect& available)
{
    // A screen that reports no area leaves the size as it is.
    if (available.isEmpty())
        return wanted;
    const QSize room = (available.size() - kWindowFrameRoom).expandedTo(QSize(1, 1));
    return QSize(std::min(wanted.width(), room.width()), std::min(wanted.height(), room.height()));
}
