// What the store's reconciliation needs of the image rows: which images have one, whether the
// database takes rows now, and rows for stored images that were found without one.
#pragma once

#include "database/Statements.h"

#include <QDateTime>
#include <QList>
#include <QSet>
#include <QString>
#include <optional>

namespace torvelle {

class PatientDatabase;

// The InstanceUID of every image row. Nothing when the database cannot be read.
std::optional<QSet<QString>> RecordedImageUids(PatientDatabase& db, const QString& location);

// Whether the database file takes a write now: a row written in a transaction on a connection
// of its own, which waits for no lock held by another process, then rolled back. On a full
// disk, a locked, read-only, corrupt or missing file the answer is false, with the reason.
bool DatabaseTakesWrites(const QString& path, QString* error = nullptr);

// Whether SQLite finds the database file whole: its quick integrity check, on a connection of
// its own that writes nothing. A file that is no database at all (overwritten, truncated) counts
// as damaged too; a missing file, or one that cannot be opened now (locked, no rights), does not:
// that is no damage to repair. The check's first complaint in problem.
bool DatabaseIsDamaged(const QString& path, QString* problem = nullptr);

// Renames a damaged database file aside, beside itself, as <name>-damaged-<yyyyMMdd-HHmmss>.mdb
// (its journal with it), so that nothing it still holds is lost and a new one can take its place.
// The new path, or empty with the reason in error.
QString SetDamagedDatabaseAside(const QString& path, const QDateTime& now, QString* error);

// Sets the archived flag of the rows of these images in one transaction; the number of images,
// nothing on a failure. Expects the connection open.
std::optional<int> MarkImagesArchived(PatientDatabase& db, const QStringList& uids,
                                      const QString& location);

// A stored image found without its row, as its own file describes it, with its patient.
struct RecoveredImage {
    ImageRow image;
    PatientRow patient; // an empty patient ID: the patient is not registered
};

struct RecoveredCount {
    int images = 0;
    int patients = 0;
};

// Records the images, and each patient the database does not know yet (by ID alone, or by ID
// and both names when IDs are not unique), in one transaction: all of them or, on a failure,
// none (nothing is returned then). Expects the connection open.
std::optional<RecoveredCount> RecordRecoveredImages(PatientDatabase& db,
                                                    const QList<RecoveredImage>& images,
                                                    bool uniquePatientId, const QString& location);

} // namespace torvelle
