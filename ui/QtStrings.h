#pragma once

#include <QString>
#include <string>

// Platform strings to and from the engine's wide strings. The wide text is
// cut at its first U+0000, as the engine's own conversions are.
std::wstring QStringToWString(const QString& s);
QString WStringToQString(const std::wstring& w);
