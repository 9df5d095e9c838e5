#include "database/ImageRecords.h"

#include "core/AppPaths.h"
#include "core/Log.h"
#include "database/FreeSpace.h"
#include "database/PatientDatabase.h"
#include "database/PatientSession.h"
#include "database/Statements.h"

#include <QDir>
#include <QFile>
#include <QFileInfo>
#include <QSet>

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
                   const QSet<QString>& keep);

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

// The first of the oldest files whose image is not in keep; empty when there is none.
QFileInfo OldestOf(const QFileInfoList& files, const QSet<QString>& keep) {
    QFileInfo oldest;
    for (const QFileInfo& file : files) {
        if (keep.contains(UidOfStoredFile(file.fileName())))
            continue;
        if (oldest.filePath().isEmpty() || file.lastModified() < oldest.lastModified())
            oldest = file;
    }
    return oldest;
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

QString DeleteGrannyImage(const AppPaths& paths, PatientDatabase& db, Log& log,
                          const QDateTime& now) {
    const QString location = QStringLiteral("MainForm DeleteGrannyImage");
    const QFileInfo oldest =
        OldestOf(StoredFilesBefore(paths, QDateTime(now.date(), QTime(0, 0))), {});
    const QString oldestPath = oldest.filePath();
    const QString uid = oldestPath.isEmpty() ? QString() : UidOfStoredFile(oldest.fileName());
    db.EnsureOpen(location);
    if (oldestPath.isEmpty() || !QFileInfo::exists(oldestPath))
        return {};
    QString error;
    const bool removed = RemoveFile(oldestPath, &error);
    if (!removed)
        log.LogError(-1, error, location);
    if (!uid.isEmpty())
        DeleteImageRows(db, uid, location);
    // The raw frame is the largest file of an image and no other rule would find it once the
    // image is gone; it goes with whichever of the image's files goes first.
    if (removed && !uid.isEmpty())
        RemoveIfThere(paths.rawFrame(uid), log, location);
    return removed ? oldestPath : QString();
}

RetentionResult DeleteGrannyImage(const AppPaths& paths, PatientDatabase& db, Log& log,
                                  const QDateTime& now, bool keepUnarchived) {
    RetentionResult result;
    if (!keepUnarchived) {
        result.deletedPath = DeleteGrannyImage(paths, db, log, now);
        return result;
    }
    const QString location = QStringLiteral("MainForm DeleteGrannyImage");
    const QFileInfoList old = StoredFilesBefore(paths, QDateTime(now.date(), QTime(0, 0)));
    const QSet<QString> unarchived = UnarchivedImages(paths, db, old, location);
    result.keptUnarchived = int(unarchived.size());
    const QFileInfo oldest = OldestOf(old, unarchived);
    const QString oldestPath = oldest.filePath();
    db.EnsureOpen(location);
    if (oldestPath.isEmpty() || !QFileInfo::exists(oldestPath))
        return result;
    QString error;
    if (!RemoveFile(oldestPath, &error)) {
        log.LogError(-1, error, location);
        return result;
    }
    result.deletedPath = oldestPath;
    const QString uid = UidOfStoredFile(oldest.fileName());
    if (uid.isEmpty())
        return result;
    DeleteImageRows(db, uid, location);
    for (const QString& companion :
         {paths.storedImage(uid), paths.thumbnail(uid), paths.rawFrame(uid)})
        RemoveIfThere(companion, log, location);
    return result;
}

RetentionResult ApplySpaceRule(FreeSpaceProbe& probe, const AppPaths& paths, PatientDatabase& db,
                               Log& log, const QDateTime& now, bool keepUnarchived) {
    if (!SpaceIsShort(probe))
        return {};
    return DeleteGrannyImage(paths, db, log, now, keepUnarchived);
}

RetentionResult DeleteImagesOlderThan(const AppPaths& paths, PatientDatabase& db, Log& log,
                                      const QDateTime& limit, bool keepUnarchived) {
    RetentionResult result;
    if (!keepUnarchived) {
        result.deleted = DeleteImagesOlderThan(paths, db, log, limit);
        return result;
    }
    const QString location = QStringLiteral("MainForm Form_Load");
    const QFileInfoList old = StoredFilesBefore(paths, limit);
    const QSet<QString> unarchived = UnarchivedImages(paths, db, old, location);
    result.keptUnarchived = int(unarchived.size());
    result.deleted = DeleteOldFiles(paths, db, log, limit, unarchived);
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

int DeleteOldFiles(const AppPaths& paths, PatientDatabase& db, Log& log, const QDateTime& limit,
                   const QSet<QString>& keep) {
    const QString location = QStringLiteral("MainForm Form_Load");
    int deleted = 0;
    for (const QFileInfo& file : StoredFiles(paths)) {
        // A thumbnail may already have gone with its image earlier in this loop.
        if (!QFileInfo::exists(file.filePath()) || !file.lastModified().isValid() ||
            file.lastModified() >= limit)
            continue;
        const QString uid = UidOfStoredFile(file.fileName());
        if (keep.contains(uid))
            continue;
        if (!uid.isEmpty())
            DeleteImageRows(db, uid, location);
        QString error;
        if (RemoveFile(file.filePath(), &error))
            ++deleted;
        else
            log.LogError(-1, error, location);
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
