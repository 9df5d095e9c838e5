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
    const QString location = QStringLiteral("MainForm Form_Load");
    int deleted = 0;
    for (const QFileInfo& file : StoredFiles(paths)) {
        LetEventsRun();
        // A thumbnail may already have gone with its image earlier in this loop.
        if (!QFileInfo::exists(file.filePath()) || !file.lastModified().isValid() ||
            file.lastModified() >= limit)
            continue;
        const QString uid = UidOfStoredFile(file.fileName());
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
