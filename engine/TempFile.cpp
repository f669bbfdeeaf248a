/*
 * Finds the system temporary folder, builds random file names inside it, and lets a TempFile
 * object hold one such path, whose file is removed when the object is reset, given a new path or
 * destroyed. Paths cross between wide strings and the file system through the UTF-8 conversions,
 * and every failure on the way shows up as an empty string rather than an error.
 */
#include "engine/TempFile.h"

#include "engine/FileCopy.h"
#include "engine/StringConv.h"

#include <boost/filesystem.hpp>

namespace fs = boost::filesystem;

std::wstring GetTempFolder()
{
    boost::system::error_code ec;
    // TMPDIR, TMP, TEMP, TEMPDIR, else "/tmp"; an error when it is no folder.
    const fs::path folder = fs::temp_directory_path(ec);
    if (ec || folder.empty())
        return {};
    std::wstring w = FromPath(folder);
    if (w.empty())
        return {};
    // The separator is added once here so that callers can append a bare name.
    if (w.back() != L'/')
        w += L'/';
    return w;
}

std::wstring MakeUniqueName(const std::wstring& model)
{
    // unique_path turns each '%' into one random lower-case hex digit.
    boost::system::error_code ec;
    const fs::path name = fs::unique_path(fs::path(WStringToUtf8(model)), ec);
    if (ec)
        return {};
    return FromPath(name);
}

std::wstring MakeTempPath(const std::wstring& model)
{
    const std::wstring folder = GetTempFolder();
    if (folder.empty())
        return {};
    const std::wstring name = MakeUniqueName(model);
    if (name.empty())
        return {};
    return folder + name;
}

TempFile::~TempFile()
{
    Reset();
}

void TempFile::Reset()
{
    if (m_sPath.empty())
        return;
    boost::system::error_code ec;
    // Removal errors are ignored and the path is forgotten either way, so a file that cannot be
    // deleted stays on disk.
    fs::remove(ToPath(m_sPath), ec);
    m_sPath.clear();
}

void TempFile::Set(const std::wstring& path)
{
    Reset();
    m_sPath = path;
}

bool TempFile::HasFile() const
{
    return !m_sPath.empty();
}

std::wstring TempFile::CopyToTemp() const
{
    if (m_sPath.empty())
        return {};
    const std::wstring copy = MakeTempPath(L"KDC%%%%%%%%.tmp");
    if (copy.empty())
        return {};
    // Complete or not there at all.
    return ReplaceFileWith(m_sPath, copy) ? copy : std::wstring();
}
