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

} // namespace torvelle
