/*
 * Prepares the workstation's files at start-up and tidies the export folder at shutdown. The
 * functions keep no state of their own: what is already done is read from the disk each time, so a
 * marker, a patient ID file or a database that exists is left alone on the next run. The folders
 * and the database have to be created before the rights are restricted, because that step passes
 * over paths that do not exist. The body-part list is read and sorted first, and the stored index
 * is then checked against its length.
 */
#include "app/Maintenance.h"

#include "core/AppPaths.h"
#include "core/FileModes.h"
#include "core/Log.h"
#include "core/SettingsStore.h"
#include "viewer/BodypartPresets.h"

#include <QDir>
#include <QFile>
#include <QFileInfo>

namespace torvelle {

// The second value is written only when the first one succeeded. A failure can therefore leave
// Entry without DllName, and the next attempt writes both again.
bool RegTifLibrary(SettingsStore& store, Log& log) {
    const bool ok = WriteRegistryValue(store, QStringLiteral("HKLM\\FileImport\\TIF\\Entry"),
                                       QStringLiteral("TifImport"), QStringLiteral("REG_SZ")) &&
                    WriteRegistryValue(store, QStringLiteral("HKLM\\FileImport\\TIF\\DllName"),
                                       QStringLiteral("libtiff.so.6"), QStringLiteral("REG_SZ"));
    if (!ok)
        log.LogError(
            -1,
            QStringLiteral("Cannot register the TIFF import library in %1").arg(store.fileName()),
            QStringLiteral("MainForm_RegTifLibrary"));
    return ok;
}

// The marker is tested first, so a finished registration costs one look at the disk. A failed one
// returns before the marker is made, which brings the next start back here.
void RegisterTiffLibraryOnce(const AppPaths& paths, SettingsStore& store, Log& log) {
    if (QFileInfo::exists(paths.tiffDone()) || !RegTifLibrary(store, log))
        return;
    // QFile::copy does not overwrite, so the target name is cleared first. Usually nothing is
    // there and the call just returns false.
    QFile::remove(paths.tiffDone());
    if (!QFile::copy(paths.tiffReg(), paths.tiffDone()))
        log.LogError(-1,
                     QStringLiteral("Cannot copy %1 to %2").arg(paths.tiffReg(), paths.tiffDone()),
                     QStringLiteral("MainForm Form_Load"));
}

bool CreatePatIdFileIfMissing(const AppPaths& paths) {
    if (QFileInfo::exists(paths.patIdFile()))
        return true;
    // Opened without the Text flag, so the line break reaches the disk as CR LF on any platform:
    // three digits and two bytes make the 5 checked here.
    QFile file(paths.patIdFile());
    return file.open(QIODevice::WriteOnly) && file.write("110\r\n") == 5;
}

bool CreateStartupFolders(const AppPaths& paths) {
    bool all = true;
    // mkpath stands before the && so that it runs for the remaining folders even after one has
    // failed. It also returns true for a folder that exists already.
    for (const QString& folder : paths.startupFolders())
        all = QDir().mkpath(folder) && all;
    return all;
}

// False also covers a copy that was made but whose rights could not be narrowed.
bool CopyTemplateDatabaseIfMissing(const AppPaths& paths) {
    if (QFileInfo::exists(paths.localDb()))
        return true;
    // A copy takes the template's rights (an installed one is readable by all), not the umask.
    return QFile::copy(paths.templateDb(), paths.localDb()) && RestrictToOwner(paths.localDb());
}

void RestrictPatientDataToOwner(const AppPaths& paths, Log& log) {
    // A path that does not exist is skipped without a log entry, and one failure does not keep the
    // others from being restricted.
    for (const QString& path : PatientDataPaths(paths)) {
        QString error;
        if (QFileInfo::exists(path) && !RestrictToOwner(path, &error))
            log.LogError(
                -1, QStringLiteral("Cannot take the rights of others from %1: %2").arg(path, error),
                QStringLiteral("MainForm Form_Load"));
    }
}

// "Thorax", "Hand" and "thorax", each ended by CR LF, split into four pieces, the last one empty.
// That one is dropped, "thorax" counts as a repeat of the first spelling, and the result is
// "Hand", "Thorax", provided both have their folder.
QStringList ReadBodypartList(const AppPaths& paths) {
    QFile file(paths.bodypartsIni());
    // A file that cannot be opened or is larger than 1,048,576 bytes gives an empty list, the same
    // result as a file without names.
    if (!file.open(QIODevice::ReadOnly) || file.size() > 1024 * 1024)
        return {};
    // Even an empty file splits into one empty piece, so removeLast below has something to remove.
    QStringList pieces = QString::fromUtf8(file.readAll()).split(QStringLiteral("\r\n"));
    pieces.removeLast(); // what follows the final line break, or an unterminated last line
    QStringList names;
    for (const QString& piece : pieces) {
        // A name is a folder below LUT (never a path that leaves it), whatever the case of its
        // letters; a name the list has already in other letters is the same body part.
        if (!BodypartFolder(paths, piece).isEmpty() && !names.contains(piece, Qt::CaseInsensitive))
            names.append(piece);
    }
    names.sort(Qt::CaseInsensitive);
    return names;
}

// With five entries a stored 4 stays 4, while 5 and -1 both become 0.
int ChooseBodypartIndex(int storedIndex, int count) {
    if (count <= 0)
        return -1;
    return storedIndex >= 0 && storedIndex < count ? storedIndex : 0;
}

void CleanExportFolder(const AppPaths& paths, Log& log) {
    QDir exportDir(paths.exportDir());
    const QFileInfoList files = exportDir.entryInfoList(QDir::Files | QDir::Hidden);
    for (const QFileInfo& file : files) {
        // The last three letters decide, in either case and without a dot: "a.dcm" and "scanDCM"
        // both count.
        if (!file.fileName().endsWith(QLatin1String("DCM"), Qt::CaseInsensitive))
            continue;
        const QString stored = paths.dcmImg() + QLatin1Char('/') + file.fileName();
        if (!QFileInfo::exists(stored) && !QFile::rename(file.filePath(), stored))
            log.LogError(
                -1, QStringLiteral("Cannot move %1 into %2").arg(file.filePath(), paths.dcmImg()),
                QStringLiteral("MainForm Exit"));
    }
    // The folder is listed afresh, so files moved above no longer appear. A DICOM file whose name
    // dcmImg already holds was not moved and is deleted here. Subfolders are not listed and stay.
    for (const QFileInfo& file : exportDir.entryInfoList(QDir::Files | QDir::Hidden))
        QFile::remove(file.filePath());
}

// The search respects case and the blank before the word is kept: "Torvelle Version 1.0.0" with
// the topic "Start" gives "Torvelle Start". A caption without the word is used whole.
QString HelpArgument(const QString& caption, const QString& helpTopic) {
    const qsizetype at = caption.indexOf(QLatin1String("Version"));
    return (at < 0 ? caption : caption.left(at)) + helpTopic;
}

} // namespace torvelle
