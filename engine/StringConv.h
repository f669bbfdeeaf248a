#pragma once

#include <boost/filesystem/path.hpp>
#include <string>

// Strict conversions between the engine's wide strings (UTF-32) and UTF-8.
// Input that is not valid gives an empty result for the whole string; the
// conversions stop at the first U+0000.
std::string WStringToUtf8(const std::wstring& w);
std::wstring Utf8ToWString(const std::string& u);

// One wide unit per byte, taken as a signed 8-bit value; and back, keeping the
// low 8 bits of each unit.
std::wstring WidenChars(const std::string& n);
std::string NarrowChars(const std::wstring& w);

// A path crosses to the file system as UTF-8 bytes, never through the locale.
boost::filesystem::path ToPath(const std::wstring& w);
std::wstring FromPath(const boost::filesystem::path& p);
