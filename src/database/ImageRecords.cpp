#include "database/ImageRecords.h"

#include "core/AppPaths.h"
#include "core/Log.h"
#include "database/FreeSpace.h"
#include "database/PatientDatabase.h"
#include "database/PatientSession.h"
#include "database/Statements.h"

#include <QCoreApplication>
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

void LetEventsRun() {
    if (QCoreApplication::instance())
        QCoreApplication::processEvents();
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

QString DeleteGrannyImage(const AppPaths& paths, PatientDatabase& db, Log& log,
                          const QDateTime& now) {
    const QString location = QStringLiteral("MainForm DeleteGrannyImage");
    QDateTime limit(now.date(), QTime(0, 0));
    QString oldestPath;
    QString uid;
    for (const QFileInfo& file : StoredFiles(paths)) {
        const QDateTime modified = file.lastModified();
        // A file whose time cannot be read is never taken for the oldest: it would be chosen
        // again on every call and block the rule.
        if (modified.isValid() && modified < limit) {
            limit = modified;
            oldestPath = file.filePath();
            uid = UidOfStoredFile(file.fileName());
        }
    }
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
    const QString raw = paths.raw() + QLatin1Char('/') + uid + QStringLiteral(".raw");
    if (removed && !uid.isEmpty() && QFileInfo::exists(raw) && !RemoveFile(raw, &error))
        log.LogError(-1, error, location);
    return removed ? oldestPath : QString();
}

namespace {

QString StoredImagePath(const AppPaths& paths, const QString& uid) {
    return paths.dcmImg() + QLatin1Char('/') + uid + QStringLiteral(".dcm");
}

// The UIDs among the files whose image is stored and not archived. A database that cannot be
// asked keeps every image: only a known archived state lets one go.
QSet<QString> UnarchivedImages(const AppPaths& paths, PatientDatabase& db,
                               const QFileInfoList& files, const QString& location) {
    QStringList uids;
    for (const QFileInfo& file : files) {
        const QString uid = UidOfStoredFile(file.fileName());
        if (!uid.isEmpty() && !uids.contains(uid) && QFileInfo::exists(StoredImagePath(paths, uid)))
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

RetentionResult DeleteGrannyImage(const AppPaths& paths, PatientDatabase& db, Log& log,
                                  const QDateTime& now, bool keepUnarchived) {
    RetentionResult result;
    if (!keepUnarchived) {
        result.deletedPath = DeleteGrannyImage(paths, db, log, now);
        return result;
    }
    const QString location = QStringLiteral("MainForm DeleteGrannyImage");
    const QDateTime today(now.date(), QTime(0, 0));
    QFileInfoList old;
    for (const QFileInfo& file : StoredFiles(paths)) {
        if (file.lastModified().isValid() && file.lastModified() < today)
            old.append(file);
    }
    const QSet<QString> unarchived = UnarchivedImages(paths, db, old, location);
    result.keptUnarchived = int(unarchived.size());
    QDateTime limit = today;
    QString oldestPath, uid;
    for (const QFileInfo& file : old) {
        const QString fileUid = UidOfStoredFile(file.fileName());
        if (file.lastModified() < limit && !unarchived.contains(fileUid)) {
            limit = file.lastModified();
            oldestPath = file.filePath();
            uid = fileUid;
        }
    }
    db.EnsureOpen(location);
    if (oldestPath.isEmpty() || !QFileInfo::exists(oldestPath))
        return result;
    QString error;
    if (!RemoveFile(oldestPath, &error)) {
        log.LogError(-1, error, location);
        return result;
    }
    result.deletedPath = oldestPath;
    if (uid.isEmpty())
        return result;
    DeleteImageRows(db, uid, location);
    for (const QString& companion :
         {StoredImagePath(paths, uid),
          paths.dcmImg() + QLatin1Char('/') + uid + QStringLiteral(".jpg"),
          paths.raw() + QLatin1Char('/') + uid + QStringLiteral(".raw")})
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
    QFileInfoList old;
    for (const QFileInfo& file : StoredFiles(paths)) {
        if (file.lastModified().isValid() && file.lastModified() < limit)
            old.append(file);
    }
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
        LetEventsRun();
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
        for (const QString& companion :
             {paths.raw() + QLatin1Char('/') + uid + QStringLiteral(".raw"),
              paths.dcmImg() + QLatin1Char('/') + uid + QStringLiteral(".jpg")}) {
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
