#pragma once

#include <string>

// The temporary folder (TMPDIR, TMP, TEMP, TEMPDIR, else "/tmp") with one
// trailing "/"; empty when it does not exist, and then every operation that
// needs a temporary file fails.
std::wstring GetTempFolder();

// A copy of `model` with every '%' replaced by a random lower-case hex digit.
std::wstring MakeUniqueName(const std::wstring& model);

// GetTempFolder() + MakeUniqueName(model); empty when there is no folder.
std::wstring MakeTempPath(const std::wstring& model);

// Owns at most one temporary file and deletes it when let go.
class TempFile {
public:
    TempFile() = default;
    ~TempFile();
    TempFile(const TempFile&) = delete;
    TempFile& operator=(const TempFile&) = delete;

    void Reset();
    void Set(const std::wstring& path);
    bool HasFile() const;
    const std::wstring& GetPath() const { return m_sPath; }
    // Copies the held file to a new "KDC%%%%%%%%.tmp" name and returns that
    // path, which is not held; empty when nothing is held or the copy fails.
    std::wstring CopyToTemp() const;

private:
    std::wstring m_sPath;
};
