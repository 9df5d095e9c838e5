// The file maintenance of start-up and shutdown: folders, marker files, templates, staging.
#pragma once

#include <QString>
#include <QStringList>

namespace torvelle {

class AppPaths;
class Log;
class SettingsStore;

// Tells the image import which library reads TIFF pictures; false when the store refuses.
bool RegTifLibrary(SettingsStore& store, Log& log);
// Runs RegTifLibrary until it has once succeeded: tiff.done marks the success.
void RegisterTiffLibraryOnce(const AppPaths& paths, SettingsStore& store, Log& log);
// PatID.txt with the first generated patient ID, when missing.
bool CreatePatIdFileIfMissing(const AppPaths& paths);
// Creates the missing start-up folders; false if one could not be made.
bool CreateStartupFolders(const AppPaths& paths);
// local.mdb from the template when missing; false when neither exists afterwards.
bool CopyTemplateDatabaseIfMissing(const AppPaths& paths);
// Takes the group's and others' rights from the folders and files that hold patient data (an
// older run, or a copy of the template, may have left them readable); each failure is logged.
void RestrictPatientDataToOwner(const AppPaths& paths, Log& log);

// The body-part names of LUT/Bodyparts.ini that have a folder of their own, sorted by name.
// The file ends with a line break, so a last piece without one is not a name.
QStringList ReadBodypartList(const AppPaths& paths);
// The list position to select for a stored index: the index when valid, else 0 (or -1 for an
// empty list).
int ChooseBodypartIndex(int storedIndex, int count);

// Exit's clean-up of the staging folder: DICOM files not yet stored move into dcmImg, then
// every file in Export is deleted. Each failure is skipped.
void CleanExportFolder(const AppPaths& paths, Log& log);

// The help program's single argument: the caption up to the word "Version", then the topic.
QString HelpArgument(const QString& caption, const QString& helpTopic);

} // namespace torvelle
