#pragma once

#include <QString>

#include <map>
#include <optional>
#include <string>

// The files the application made in the temporary folder (long-path copies,
// crop and remove results), each with the private folder made for it and
// the user's file it copies. Only these are ever deleted on close; a user's
// file is never deleted, wherever it lies.
class OwnTempFiles {
public:
    // A file the application made in the temporary folder.
    struct OwnTempFile {
        QString privateFolder; // made for it, deleted with it; empty when none
        QString original;      // the user's file it copies; empty when none
    };

    // What keepAsUserFile gave up: the own copy that was at the path and the
    // private folder that holds the path (each empty when none).
    struct GivenUpTempFile {
        QString copy;
        QString folder;
    };

    // Records a file made in the temporary folder, to be deleted when it is
    // closed, with the private folder made for it (empty when none), which
    // goes with it, and the user's file it copies (empty when none).
    void noteOwnTempFile(const QString& path, const QString& privateFolder = QString(),
                         const QString& original = QString());
    bool isOwnTempFile(const QString& path) const;
    // The user's file behind one of the copies; any other path as it is.
    QString userFileOf(const QString& path) const;
    // The path names the user's file behind one of the copies.
    bool isCopiedUserFile(const std::wstring& path) const;

    // Deletes the file, and its private folder once that is empty, only when
    // it is one of the own files; it is no longer recorded.
    void removeFileIfTemp(const QString& path);
    // Stops recording the file without deleting it; its record, when it had one.
    std::optional<OwnTempFile> forgetOwnTempFile(const QString& path);

    // A result is about to be written to the path: it becomes the user's
    // file, so an own copy there is no longer deleted on close and a private
    // folder holding it stays.
    GivenUpTempFile keepAsUserFile(const QString& path);
    // The write to a path given up failed: deletes what closing would have.
    void dropGivenUp(const GivenUpTempFile& givenUp);

private:
    // By path as opened.
    std::map<QString, OwnTempFile> m_Files;
};
