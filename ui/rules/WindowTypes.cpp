#include "ui/rules/WindowTypes.h"

#include <QFileInfo>

#include <algorithm>
#include <string>
#include <vector>

QStringList WindowTypes(FormatList list)
{
    const std::vector<std::wstring> panel = WindowExtensions(kListOpenPanel);
    QStringList first;
    QStringList rest;
    for (const std::wstring& extension : WindowExtensions(list)) {
        const bool onPanel = std::find(panel.begin(), panel.end(), extension) != panel.end();
        (onPanel ? first : rest) << QString::fromStdWString(extension);
    }
    return first + rest;
}

bool HasWindowType(const QString& path, FormatList list)
{
    const QString suffix = QFileInfo(path).suffix();
    for (const std::wstring& extension : WindowExtensions(list)) {
        if (suffix.compare(QString::fromStdWString(extension), Qt::CaseInsensitive) == 0)
            return true;
    }
    return false;
}
