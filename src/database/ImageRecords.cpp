#include "database/ImageRecords.h"

#include "core/AppPaths.h"
#include "core/AuditTrail.h"
#include "core/Log.h"
#include "database/FreeSpace.h"
#include "database/ImageDeletion.h"
#include "database/PatientDatabase.h"
#include "database/PatientSession.h"
#include "database/Statements.h"

#include <QDir>
#include <QFile>
#include <QFileInfo>
#include <QSet>
#include <algorithm>

namespace torvelle {

namespace {

QString OrDefault(const QString& text, const QString& fallback) {
    return text.isEmpty() ? fallback : text;
}

QFileInfoList StoredFiles(const AppPaths& paths) {
    // Unsorted: the listing's own order decides between two files of the same age.
    return QDir(paths.dcmImg())
        .entryInfoList(QDir::Files | QDir::Hidden | QDir::System, QDir::Unsorted);
}

// Removes a file that may be read-only; false (with the reason) when it stays.
bool RemoveFile(const QString& path, QString* error) {
    QFile file(path);
    if (file.remove())
        return true;
    *error = QStringLiteral("Cannot delete %1: %2").arg(path, file.errorString());
    return false;
}

} // namespace

// The age rule's loop; the images of keep stay whatever their age.
int DeleteOldFiles(const AppPaths& paths, PatientDatabase& db, Log& log, const QDateTime& limit,
                   const QSet<QString>& keep, int* deletedImages = nullptr,
                   QList<RetentionDeletion>* deletions = nullptr);

QString UidOfStoredFile(const QString& fileName) {
    return fileName.left(fileName.size() - 4);
}

bool AddImages2Database(PatientSession& session, const QString& instanceUid) {
    const QString location = QStringLiteral("Mainform AddImages2Database");
    session.ReadCurrentPatient();
    const PatientInfo& patient = session.CurrentPatient;
    PatientDatabase& db = session.database();
    db.EnsureOpen(location);
    const QDateTime now = session.now();
    const ImageRow row{OrDefault(patient.patientId, QStringLiteral("0001")),
                       OrDefault(patient.accessionNumber, QStringLiteral("000000000|000")),
                       OrDefault(patient.bodyPart, QStringLiteral("Unknown")),
                       instanceUid,
                       now.date(),
                       now.time()};
    const bool stored = InsertImage(db, row, location);
    db.close();
    return stored;
}

namespace {

// The files of dcmImg last modified before limit. A file whose time cannot be read is never
// among them: as the oldest it would be chosen again on every call and block the rules.
QFileInfoList StoredFilesBefore(const AppPaths& paths, const QDateTime& limit) {
    QFileInfoList old;
    for (const QFileInfo& file : StoredFiles(paths)) {
        const QDateTime modified = file.lastModified();
        if (modified.isValid() && modified < limit)
            old.append(file);
    }
    return old;
}

// The UIDs among the files whose image is stored and not archived. A database that cannot be
// asked keeps every image: only a known archived state lets one go.
QSet<QString> UnarchivedImages(const AppPaths& paths, PatientDatabase& db,
                               const QFileInfoList& files, const QString& location) {
    QStringList uids;
    for (const QFileInfo& file : files) {
        const QString uid = UidOfStoredFile(file.fileName());
        if (!uid.isEmpty() && !uids.contains(uid) && QFileInfo::exists(paths.storedImage(uid)))
            uids.append(uid);
    }
    QSet<QString> unarchived(uids.begin(), uids.end());
    if (uids.isEmpty() || !db.EnsureOpen(location))
        return unarchived;
    if (const std::optional<QSet<QString>> archived = ArchivedAmong(db, uids, location))
        unarchived.subtract(*archived);
    return unarchived;
}

void RemoveIfThere(const QString& path, Log& log, const QString& location) {
    QString error;
    if (QFileInfo::exists(path) && !RemoveFile(path, &error))
        log.LogError(-1, error, location);
}

} // namespace

namespace {

const QString kSpaceRuleLocation = QStringLiteral("MainForm DeleteGrannyImage");

// The files of files not in keep nor in passOver, oldest first (the listing's order between two
// of the same age).
QFileInfoList OldestFirst(QFileInfoList files, const QSet<QString>& keep,
                          const QSet<QString>& passOver) {
    files.removeIf([&](const QFileInfo& file) {
        return keep.contains(UidOfStoredFile(file.fileName())) ||
               passOver.contains(file.filePath());
    });
    std::stable_sort(files.begin(), files.end(), [](const QFileInfo& a, const QFileInfo& b) {
        return a.lastModified() < b.lastModified();
    });
    return files;
}

// The patient an image's row names, for the line of its deletion; asked before the rows go.
QString PatientForLog(PatientDatabase& db, const QString& uid, const QString& location) {
    const QString patient =
        uid.isEmpty() ? QString() : PatientOfImage(db, uid, location).value_or(QString());
    return patient.isEmpty() ? QStringLiteral("no row") : patient;
}

// One line of the debug log for every deletion a rule makes: which file, whose image, how old,
// and why, so that a missing image can always be traced.
void LogDeletion(Log& log, const QString& path, const QString& patient, const QDateTime& written,
                 const QString& rule, QList<RetentionDeletion>* deletions) {
    if (deletions)
        deletions->append({UidOfStoredFile(QFileInfo(path).fileName()), patient, rule});
    log.LogDebug(QStringLiteral("Image deleted"),
                 QStringLiteral("%1 (UID %2, patient %3, last written %4) by the %5")
                     .arg(QFileInfo(path).fileName(), UidOfStoredFile(QFileInfo(path).fileName()),
                          patient, written.toString(Qt::ISODate), rule));
}

const QString kSpaceRule = QStringLiteral("space rule (disk space low)");

// A file the space rule cannot delete: logged once, remembered and passed over from then on, so
// the rule goes on to the next instead of choosing it again at every poll.
void PassOver(const QString& path, const QString& error, Log& log, QSet<QString>& passOver,
              RetentionResult& result) {
    // Logged here, once: the file is never tried again.
    log.LogError(-1, error + QStringLiteral(" (passed over from now on)"), kSpaceRuleLocation);
    passOver.insert(path);
    result.undeletable.append(path);
}

} // namespace

QString DeleteGrannyImage(const AppPaths& paths, PatientDatabase& db, Log& log,
                          const QDateTime& now) {
    QSet<QString> passOver;
    return DeleteGrannyImage(paths, db, log, now, false, &passOver).deletedPath;
}

RetentionResult DeleteGrannyImage(const AppPaths& paths, PatientDatabase& db, Log& log,
                                  const QDateTime& now, bool keepUnarchived,
                                  QSet<QString>* passOver) {
    RetentionResult result;
    QSet<QString> passedOverHere;
    QSet<QString>& passed = passOver ? *passOver : passedOverHere;
    const QString location = kSpaceRuleLocation;
    const QFileInfoList old = StoredFilesBefore(paths, QDateTime(now.date(), QTime(0, 0)));
    const QSet<QString> unarchived =
        keepUnarchived ? UnarchivedImages(paths, db, old, location) : QSet<QString>();
    result.keptUnarchived = int(unarchived.size());
    db.EnsureOpen(location);
    for (const QFileInfo& file : OldestFirst(old, unarchived, passed)) {
        const QString path = file.filePath();
        // A file of an image passed over earlier in this call stays too.
        if (!QFileInfo::exists(path) || passed.contains(path))
            continue;
        const QString uid = UidOfStoredFile(file.fileName());
        const QString patient = PatientForLog(db, uid, location);
        if (keepUnarchived && !uid.isEmpty()) {
            // The whole image at once (both files, its rows), so no archived image is left
            // without its row; a file that cannot go leaves everything as it was.
            const DeletionOutcome outcome = DeleteStoredImage(paths, db, log, uid, location);
            if (outcome == DeletionOutcome::DatabaseFailed)
                return result;
            if (outcome == DeletionOutcome::FileKept) {
                // The deletion logged why; the image is passed over as a whole.
                passed.insert(paths.storedImage(uid));
                passed.insert(paths.thumbnail(uid));
                passed.insert(path);
                result.undeletable.append(path);
                continue;
            }
            RemoveIfThere(paths.rawFrame(uid), log, location);
        } else {
            QString error;
            // The rows go only with the file: rows without their file would be an image nobody
            // can show, and a file without rows is found again by the next call.
            if (!RemoveFile(path, &error)) {
                PassOver(path, error, log, passed, result);
                continue;
            }
            if (!uid.isEmpty()) {
                DeleteImageRows(db, uid, location);
                // The raw frame is the largest file of an image and no other rule would find it
                // once the image is gone; it goes with whichever of the image's files goes first.
                RemoveIfThere(paths.rawFrame(uid), log, location);
            }
        }
        LogDeletion(log, path, patient, file.lastModified(), kSpaceRule, &result.deletions);
        result.deletedPath = path;
        result.deletedImages = 1;
        return result;
    }
    return result;
}

void AuditDeletions(const RetentionResult& result, AuditTrail& audit) {
    for (const RetentionDeletion& deletion : result.deletions)
        audit.Record({.action = QStringLiteral("ImageDeleted"),
                      .patientId = deletion.patient,
                      .instanceUids = {deletion.uid},
                      .detail = QStringLiteral("by the ") + deletion.rule});
}

RetentionResult ApplySpaceRule(FreeSpaceProbe& probe, const AppPaths& paths, PatientDatabase& db,
                               Log& log, const QDateTime& now, bool keepUnarchived,
                               QSet<QString>* passOver) {
    if (!SpaceIsShort(probe))
        return {};
    return DeleteGrannyImage(paths, db, log, now, keepUnarchived, passOver);
}

RetentionResult DeleteImagesOlderThan(const AppPaths& paths, PatientDatabase& db, Log& log,
                                      const QDateTime& limit, bool keepUnarchived) {
    RetentionResult result;
    QSet<QString> unarchived;
    if (keepUnarchived) {
        const QString location = QStringLiteral("MainForm Form_Load");
        unarchived = UnarchivedImages(paths, db, StoredFilesBefore(paths, limit), location);
        result.keptUnarchived = int(unarchived.size());
    }
    result.deleted =
        DeleteOldFiles(paths, db, log, limit, unarchived, &result.deletedImages, &result.deletions);
    return result;
}

QString ApplySpaceRule(FreeSpaceProbe& probe, const AppPaths& paths, PatientDatabase& db, Log& log,
                       const QDateTime& now) {
    if (!SpaceIsShort(probe))
        return {};
    return DeleteGrannyImage(paths, db, log, now);
}

int DeletePatientsWithoutImages(PatientDatabase& db, Log& log) {
    (void)log; // every failure is logged by the statement funnel under this location
    const QString location = QStringLiteral("MainForm DeletePatientsWithoutImages");
    const std::optional<QStringList> ids = PatientsWithoutImages(db, location);
    if (!ids)
        return 0;
    int removed = 0;
    for (const QString& id : *ids) {
        if (!DeletePatientRows(db, id, location))
            break;
        ++removed;
    }
    return removed;
}

QDateTime AgeLimit(const QDateTime& now, int weeks) {
    // A hand-edited setting of 0 or less would put the limit at today or later and delete
    // today's images (or every image); the options offer one week as the shortest time.
    return QDateTime(now.date().addDays(-7 * qint64(qMax(weeks, 1))), QTime(0, 0));
}

int DeleteImagesOlderThan(const AppPaths& paths, PatientDatabase& db, Log& log,
                          const QDateTime& limit) {
    return DeleteOldFiles(paths, db, log, limit, {});
}

namespace {

// When the age rule judges a file: an image by its stored file (a thumbnail made again, or left
// from an earlier image of the UID, says nothing of the image's age), a file of no image by its
// own time.
QDateTime AgeOf(const AppPaths& paths, const QFileInfo& file) {
    const QString uid = UidOfStoredFile(file.fileName());
    const QFileInfo image(paths.storedImage(uid));
    if (!uid.isEmpty() && image.filePath() != file.filePath() && image.exists())
        return image.lastModified();
    return file.lastModified();
}

} // namespace

int DeleteOldFiles(const AppPaths& paths, PatientDatabase& db, Log& log, const QDateTime& limit,
                   const QSet<QString>& keep, int* deletedImages,
                   QList<RetentionDeletion>* deletions) {
    const QString location = QStringLiteral("MainForm Form_Load");
    const QString rule =
        QStringLiteral("age rule (written before %1)").arg(limit.toString(Qt::ISODate));
    int deleted = 0;
    for (const QFileInfo& file : StoredFiles(paths)) {
        // A thumbnail may already have gone with its image earlier in this loop.
        if (!QFileInfo::exists(file.filePath()))
            continue;
        const QDateTime age = AgeOf(paths, file);
        if (!age.isValid() || age >= limit)
            continue;
        const QString uid = UidOfStoredFile(file.fileName());
        if (keep.contains(uid))
            continue;
        const QString patient = PatientForLog(db, uid, location);
        // The stored file first: the image is gone with it; the rows go only then, so a file
        // that stays keeps its image whole.
        const QString image = uid.isEmpty() ? QString() : paths.storedImage(uid);
        const QString first = QFileInfo::exists(image) ? image : file.filePath();
        QString error;
        if (!RemoveFile(first, &error)) {
            log.LogError(-1, error, location);
            continue;
        }
        ++deleted;
        if (!uid.isEmpty())
            DeleteImageRows(db, uid, location);
        LogDeletion(log, first, patient, age, rule, deletions);
        if (deletedImages)
            ++*deletedImages;
        for (const QString& companion : {paths.rawFrame(uid), paths.thumbnail(uid)}) {
            if (!QFileInfo::exists(companion))
                continue;
            if (RemoveFile(companion, &error)) {
                if (companion.startsWith(paths.dcmImg()))
                    ++deleted;
            } else {
                log.LogError(-1, error, location);
            }
        }
    }
    return deleted;
}

} // namespace torvelle
