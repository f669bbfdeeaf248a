/*
 * Records temporary files the application made itself, mapping each path to its private folder and
 * the user's original file. Callers note a file when they make it, ask whether a path is one of
 * them or which user file it stands for, and remove it with its folder when done. keepAsUserFile
 * hands a file over to the user, erasing its entry and stripping matching folders. dropGivenUp
 * later deletes what was handed over. Removal errors are caught in an error code and ignored.
 */
#include "ui/OwnTempFiles.h"

#include "engine/FileCopy.h"
#include "engine/StringConv.h"
#include "ui/QtStrings.h"

#include <QFileInfo>

#include <boost/filesystem.hpp>

void OwnTempFiles::noteOwnTempFile(const QString& path, const QString& privateFolder, const QString& original)
{
    // An empty path is ignored, and noting a path again replaces its entry.
    if (!path.isEmpty())
        m_Files[path] = OwnTempFile{privateFolder, original};
}

bool OwnTempFiles::isOwnTempFile(const QString& path) const
{
    return m_Files.count(path) != 0;
}

QString OwnTempFiles::userFileOf(const QString& path) const
{
    const auto own = m_Files.find(path);
    // A path that is not ours, or has no recorded original, stands for itself.
    if (own == m_Files.end() || own->second.original.isEmpty())
        return path;
    return own->second.original;
}

bool OwnTempFiles::isCopiedUserFile(const std::wstring& path) const
{
    // Originals are compared with IsSameFile, not by string equality.
    for (const auto& [copy, own] : m_Files) {
        if (!own.original.isEmpty() && IsSameFile(path, QStringToWString(own.original)))
            return true;
    }
    return false;
}

void OwnTempFiles::removeFileIfTemp(const QString& path)
{
    const auto own = m_Files.find(path);
    if (path.isEmpty() || own == m_Files.end())
        return;
    const QString folder = own->second.privateFolder;
    // The entry goes before the removal, so the file is forgotten even if deleting it fails.
    m_Files.erase(own);
    boost::system::error_code ec;
    boost::filesystem::remove(ToPath(QStringToWString(path)), ec);
    // Removes the folder only once it is empty.
    if (!folder.isEmpty())
        boost::filesystem::remove(ToPath(QStringToWString(folder)), ec);
}

std::optional<OwnTempFiles::OwnTempFile> OwnTempFiles::forgetOwnTempFile(const QString& path)
{
    const auto own = m_Files.find(path);
    if (own == m_Files.end())
        return std::nullopt;
    // Copied out before the erase invalidates the entry.
    const OwnTempFile kept = own->second;
    m_Files.erase(own);
    return kept;
}

OwnTempFiles::GivenUpTempFile OwnTempFiles::keepAsUserFile(const QString& path)
{
    GivenUpTempFile givenUp;
    const std::wstring target = QStringToWString(path);
    const std::wstring targetFolder = QStringToWString(QFileInfo(path).path());
    for (auto own = m_Files.begin(); own != m_Files.end();) {
        OwnTempFile& file = own->second;
        // Any entry whose private folder is the target's folder loses it, so a later
        // removeFileIfTemp leaves that folder alone.
        if (!file.privateFolder.isEmpty() && IsSameFile(targetFolder, QStringToWString(file.privateFolder))) {
            givenUp.folder = file.privateFolder;
            file.privateFolder.clear();
        }
        if (IsSameFile(target, QStringToWString(own->first))) {
            givenUp.copy = own->first;
            // erase returns the next entry, which keeps the loop going without skipping.
            own = m_Files.erase(own);
        } else {
            ++own;
        }
    }
    // An empty field means nothing of that kind was handed over.
    return givenUp;
}

void OwnTempFiles::dropGivenUp(const GivenUpTempFile& givenUp)
{
    boost::system::error_code ec;
    if (!givenUp.copy.isEmpty())
        boost::filesystem::remove(ToPath(QStringToWString(givenUp.copy)), ec);
    // Only an empty folder goes: another file of the user's may be in it.
    if (!givenUp.folder.isEmpty())
        boost::filesystem::remove(ToPath(QStringToWString(givenUp.folder)), ec);
}
