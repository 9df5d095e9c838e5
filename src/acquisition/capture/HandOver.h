// Handing finished files to the watched folder: each arrives whole under a name of its own, and
// none replaces a file that still waits there to be imported.
#pragma once

#include <QString>

namespace torvelle {

// A name beside wantedName in folder that the import never takes (it ends in ".part"), for
// writing a file before it is handed over; unique for each call.
QString TemporaryPathFor(const QString& folder, const QString& wantedName);

// The name of the n-th alternative to fileName: fileName itself for 0, else "base_n.ext".
QString AlternativeName(const QString& fileName, int n);

// Renames the finished file tempPath into folder under wantedName or, while a file of that name
// waits there, the first free alternative name. Returns the path it now has; empty on failure,
// with error saying why, and tempPath removed.
QString PlaceUnderFreeName(const QString& tempPath, const QString& folder,
                           const QString& wantedName, QString* error = nullptr);

// Copies the finished file source into folder under its own name or the first free alternative,
// through a temporary file. Takes as long as the copy; it touches nothing else, so it may run on
// a worker thread. Returns the placed path; empty on failure, with error saying why.
QString HandOverCopy(const QString& source, const QString& folder, QString* error = nullptr);

} // namespace torvelle
