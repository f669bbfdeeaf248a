/*
 * Turns the wide-string extension lists from WindowExtensions into Qt strings, to list them and to
 * match a path's suffix.
 */
#include "ui/rules/WindowTypes.h"

#include <QFileInfo>

#include <algorithm>
#include <string>
#include <vector>

QStringList WindowTypes(FormatList list)
{
    QStringList types;
    for (const std::wstring& extension : WindowExtensions(list))
        types << QString::fromStdWString(extension);
    return types;
}

bool HasWindowType(const QString& path, FormatList list)
{
    // QFileInfo::suffix takes what follows the last dot: "a.tar.gz" matches as gz.
    const QString suffix = QFileInfo(path).suffix();
    for (const std::wstring& extension : WindowExtensions(list)) {
        if (suffix.compare(QString::fromStdWString(extension), Qt::CaseInsensitive) == 0)
            return true;
    }
    return false;
}
