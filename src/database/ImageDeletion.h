// Deleting stored images for good, so that no row is left without its file nor a file without
// its row, whichever step fails.
#pragma once

#include <QString>
#include <QStringList>

namespace torvelle {

class AppPaths;
class Log;
class PatientDatabase;

enum class DeletionOutcome {
    Deleted,        // rows and files are gone (also when some of them were missing already)
    FileKept,       // a file could not be moved: nothing was changed
    DatabaseFailed, // the rows could not be deleted (a locked database): nothing was changed
};

// Deletes <UID>.dcm and <UID>.jpg of dcmImg, a staged copy <UID>.dcm in the staging folder and
// every Images row of the UID as one step; the raw frame stays. The files are first renamed
// aside, the rows deleted in a transaction, and only when that commits are the renamed files
// removed; on any failure the renames are undone and the transaction rolled back. Failures are
// logged under location. The connection must be open.
DeletionOutcome DeleteStoredImage(const AppPaths& paths, PatientDatabase& db, Log& log,
                                  const QString& instanceUid, const QString& location);

} // namespace torvelle
