// Patient data stays with the workstation's user: new files and folders are made without rights
// for the group and others, whatever umask the session started with, and the folders an older
// run made readable are closed at start.
#pragma once

#include <QString>
#include <QStringList>

namespace torvelle {

class AppPaths;

// Process-wide: every file and folder made from now on, by us or a library, is the owner's only
// (files 0600, folders 0700).
void RestrictNewFilesToOwner();

// Takes the group's and others' rights from an existing file or folder (not following a link);
// false when that failed (error set) or the path does not exist.
bool RestrictToOwner(const QString& path, QString* error = nullptr);

// The folders and files of the program folder that hold patient data: images, thumbnails,
// imports, movies, raw frames, exports and mail folders, logs, DICOM logs, the database.
QStringList PatientDataPaths(const AppPaths& paths);

} // namespace torvelle
