// Files that appear in one step: written or copied beside their place, then renamed into it.
#pragma once

#include <QByteArray>
#include <QString>
#include <functional>

namespace torvelle {

// Where a file is written before it is renamed to path: path with ".part" appended, in the same
// folder (a rename never crosses a file system) and of no kind the import poll takes or the
// exit's clean-up moves into the store.
QString TemporaryPathFor(const QString& path);

// Calls write with the temporary path and renames the result over path, so that path is at every
// moment absent, or its old or its new complete content. A failed write or rename leaves no
// temporary behind. error (and errorNumber: errno, or -1) describe a failure; a writer may fill
// error itself.
bool WriteFileAtomically(const QString& path, const std::function<bool(const QString&)>& write,
                         QString* error = nullptr, int* errorNumber = nullptr);

// bytes as the whole content of path, written as WriteFileAtomically writes.
bool WriteBytesAtomically(const QString& path, const QByteArray& bytes, QString* error = nullptr,
                          int* errorNumber = nullptr);

// A copy of source that appears at target complete or not at all; an existing target is
// replaced in the same step.
bool CopyFileAtomically(const QString& source, const QString& target, QString* error = nullptr,
                        int* errorNumber = nullptr);

// Moves source over target without a moment in which target is missing or partial: a rename
// where both lie on one file system, otherwise an atomic copy followed by removing source.
bool ReplaceFileAtomically(const QString& source, const QString& target, QString* error = nullptr,
                           int* errorNumber = nullptr);

// Renames from to to in one step unless something (a file, a link) lies at to: never over another
// file, never through a link, never as a copy across file systems. 0, or the errno of the
// failure (EEXIST, EXDEV, ...).
int RenameIfFree(const QByteArray& from, const QByteArray& to);
// The same by path; false, with errno's text in error, when it cannot.
bool RenameIfFree(const QString& from, const QString& to, QString* error = nullptr);

// Handing files to a folder another part takes them from (the import's watched folder): each
// arrives whole under a name of its own, and none replaces a file that still waits there.

// A temporary beside folder/wantedName for a file that is to appear under a free name: hidden,
// ending in ".part" (so the import never takes it), and a new one for each call.
QString TemporaryPathFor(const QString& folder, const QString& wantedName);

// The name of the n-th alternative to fileName: fileName itself for 0, else "base_n.ext".
QString AlternativeName(const QString& fileName, int n);

// Renames the finished file tempPath into folder under wantedName or, while a file of that name
// is there, the first free alternative name. Returns the path it now has; empty on failure,
// with error saying why, and tempPath removed.
QString PlaceUnderFreeName(const QString& tempPath, const QString& folder,
                           const QString& wantedName, QString* error = nullptr);

// Calls write with a temporary beside folder/wantedName and places the result under a free name
// (PlaceUnderFreeName). Returns the placed path; empty on failure, with error saying why (a
// writer may fill it itself) and nothing left behind.
QString WriteFileUnderFreeName(const QString& folder, const QString& wantedName,
                               const std::function<bool(const QString&)>& write,
                               QString* error = nullptr);

// Copies source into folder under its own name or the first free alternative, through a
// temporary file. Takes as long as the copy and touches nothing else, so it may run on a worker
// thread. Returns the placed path; empty on failure, with error saying why.
QString CopyFileUnderFreeName(const QString& source, const QString& folder,
                              QString* error = nullptr);

} // namespace torvelle
