/*
 * Returns the same constant version string on every call.
 */
#include "platform/OsVersion.h"

QString osVersion()
{
    return QStringLiteral("10.13");
}
