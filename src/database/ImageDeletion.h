// Deleting stored images for good, so that no row is left without its file nor a file without
// its row, whichever step fails.
#pragma once

#include <QSet>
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

// The name a file has between being renamed aside and being removed: ".<name>.deleting" beside
// it, a name no rule takes for a stored image.
QString DeletionAsideName(const QString& path);

// Whether a file name is one a deletion renamed a file to and never removed.
bool IsDeletionAside(const QString& fileName);

struct FinishedDeletions {
    int putBack = 0; // the rows were still there: the deletion never happened
    int removed = 0; // the rows were gone: the deletion had happened
};

// Finishes the deletions a process that ended between the renames and the removals left
// behind (asides: the paths of those files), by the rows (recordedUids, the UIDs the database
// records): an image whose rows are still there gets its files back, one whose rows are gone
// loses what was left of its files. Failures are logged under location.
FinishedDeletions FinishInterruptedDeletions(const QStringList& asides,
                                             const QSet<QString>& recordedUids, Log& log,
                                             const QString& location);

} // namespace torvelle
