// The database row of every stored image, and the rules that delete old images and patients.
#pragma once

#include <QDateTime>
#include <QSet>
#include <QString>
#include <QStringList>

namespace torvelle {

class AuditTrail;

class AppPaths;
class FreeSpaceProbe;
class Log;
class PatientDatabase;
class PatientSession;

// Records a newly stored image for the current patient; closes the connection at its end.
bool AddImages2Database(PatientSession& session, const QString& instanceUid);

// Deletes the oldest file of dcmImg last modified before today (one file per call: the image
// or its thumbnail, whichever is older), the rows of its UID and its raw frame. Leaves the
// connection open.
// Returns the deleted path, or an empty text when nothing was deleted.
QString DeleteGrannyImage(const AppPaths& paths, PatientDatabase& db, Log& log,
                          const QDateTime& now);

// The space rule of one import poll: DeleteGrannyImage when the probe reports too little space.
QString ApplySpaceRule(FreeSpaceProbe& probe, const AppPaths& paths, PatientDatabase& db, Log& log,
                       const QDateTime& now);

// The retention rules with the setting Image/KeepUnarchived: when keepUnarchived is set, neither
// rule deletes an image (a stored .dcm with its thumbnail and raw frame) unless its row says it
// is archived; a file of no image (a thumbnail left without its image) goes as before.
// One image a retention rule deleted: for the audit trail.
struct RetentionDeletion {
    QString uid;
    QString patient; // the patient its row named
    QString rule;    // which rule, and why
};

struct RetentionResult {
    QString deletedPath;     // the space rule: the file it deleted, empty when none
    int deleted = 0;         // the age rule: files of dcmImg deleted
    int deletedImages = 0;   // images (UIDs) either rule deleted
    int keptUnarchived = 0;  // images old enough to go that were kept because not archived
    QStringList undeletable; // files the space rule found it cannot delete in this call
    QList<RetentionDeletion> deletions; // every image either rule deleted
};

// One ImageDeleted line of the audit trail for every image result says a rule deleted.
void AuditDeletions(const RetentionResult& result, AuditTrail& audit);

// The space rule's choice under keepUnarchived: the oldest file before today that belongs to
// no image or to an archived one; the whole image goes with it (both files, rows, raw frame), so
// no archived image is left behind without its row. Without keepUnarchived exactly
// DeleteGrannyImage above. keptUnarchived tells the status bar how many were spared.
// A file that cannot be deleted keeps its rows and is added to passOver (the caller keeps it
// across calls); the rule passes over the files of passOver and goes on to the next. Every
// deletion is a line of the debug log (file, UID, patient, time written, rule).
RetentionResult DeleteGrannyImage(const AppPaths& paths, PatientDatabase& db, Log& log,
                                  const QDateTime& now, bool keepUnarchived,
                                  QSet<QString>* passOver = nullptr);
RetentionResult ApplySpaceRule(FreeSpaceProbe& probe, const AppPaths& paths, PatientDatabase& db,
                               Log& log, const QDateTime& now, bool keepUnarchived,
                               QSet<QString>* passOver = nullptr);
RetentionResult DeleteImagesOlderThan(const AppPaths& paths, PatientDatabase& db, Log& log,
                                      const QDateTime& limit, bool keepUnarchived);

// Deletes every patient whom no image row names; the first failure ends it. Expects the
// connection open. Returns the number of patient IDs removed.
int DeletePatientsWithoutImages(PatientDatabase& db, Log& log);

// The start of the day 7 * weeks days before today: files last modified before it are old.
// Fewer than one week counts as one.
QDateTime AgeLimit(const QDateTime& now, int weeks);

// Deletes every image whose stored file was last modified before limit (a file of no image: by
// its own time), with its rows, raw file and thumbnail; a file that cannot be deleted keeps its
// rows. Returns the number of files of dcmImg deleted.
int DeleteImagesOlderThan(const AppPaths& paths, PatientDatabase& db, Log& log,
                          const QDateTime& limit);

// A stored file's UID: its name without the last four characters (".dcm", ".jpg").
QString UidOfStoredFile(const QString& fileName);

} // namespace torvelle
