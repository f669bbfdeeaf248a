/*
 * Converts between QString and std::wstring. Only QStringToWString truncates; WStringToQString
 * keeps embedded NULs.
 */
#include "ui/QtStrings.h"

std::wstring QStringToWString(const QString& s)
{
    std::wstring w = s.toStdWString();
    const auto nul = w.find(L'\0');
    if (nul != std::wstring::npos)
        w.resize(nul);
    return w;
}

QString WStringToQString(const std::wstring& w)
{
    return QString::fromStdWString(w);
}
