/*
 * Checks a database file, moves a damaged one out of the way and brings image and patient records
 * up to date. The two file checks each open a short-lived SQLite connection under a random name,
 * apart from the application's own. The record functions work through the caller's
 * PatientDatabase, and those that change rows do so in one transaction, so a failed row undoes the
 * whole batch. Failures come back as an empty optional, false or an empty path.
 */
#include "database/RecordRepair.h"

#include "database/PatientDatabase.h"

#include <QDir>
#include <QFile>
#include <QFileInfo>
#include <QSqlDatabase>
#include <QSqlError>
#include <QSqlQuery>
#include <QUrl>
#include <QUuid>

namespace torvelle {

std::optional<QSet<QString>> RecordedImageUids(PatientDatabase& db, const QString& location) {
    std::optional<QSqlQuery> query =
        db.Run(QStringLiteral("SELECT DISTINCT InstanceUID FROM Images"), {}, location);
    // Nothing rather than an empty set, which would read as a database with no images recorded.
    if (!query)
        return std::nullopt;
    QSet<QString> uids;
    while (query->next())
        uids.insert(query->value(0).toString());
    return uids;
}

namespace {

// The probe's statements on its own connection; the first failure's text in error.
bool ProbeWrite(QSqlDatabase& db, QString* error) {
    QSqlQuery query(db);
    // The count makes SQLite really read the file, which opening alone may put off; BEGIN
    // IMMEDIATE then takes the write lock at once instead of at the first change.
    const char* const steps[] = {
        "SELECT count(*) FROM sqlite_master",
        "BEGIN IMMEDIATE",
        // A page really changes, so a disk without room for the journal shows here.
        "INSERT INTO Images (InstanceUID) VALUES ('write probe')",
    };
    for (const char* statement : steps) {
        if (!query.exec(QString::fromLatin1(statement))) {
            if (error)
                *error = query.lastError().text().trimmed();
            // Runs after the error text is taken, since exec replaces lastError. Its own result is
            // ignored: if BEGIN did not succeed there is nothing to roll back.
            query.exec(QStringLiteral("ROLLBACK"));
            return false;
        }
        query.finish();
    }
    // Success ends in a rollback too, so the probe row is never stored.
    query.exec(QStringLiteral("ROLLBACK"));
    return true;
}

} // namespace

bool DatabaseTakesWrites(const QString& path, QString* error) {
    if (!QFileInfo(path).isFile()) {
        if (error)
            *error = QStringLiteral("%1 does not exist").arg(path);
        return false;
    }
    const QString name = QStringLiteral("probe-") + QUuid::createUuid().toString(QUuid::Id128);
    bool writable = false;
    {
        // The handle must be gone before removeDatabase below, hence the inner block; Qt otherwise
        // warns that the connection is still in use.
        QSqlDatabase db = QSqlDatabase::addDatabase(QStringLiteral("QSQLITE"), name);
        // mode=rw opens the file for writing but does not create it, should it vanish after the
        // check above. The encoding keeps a "?" or "#" in the path from being read as URI syntax.
        db.setDatabaseName(QUrl::fromLocalFile(path).toString(QUrl::FullyEncoded) +
                           QStringLiteral("?mode=rw"));
        // No waiting: the window asks while it polls.
        db.setConnectOptions(QStringLiteral("QSQLITE_OPEN_URI;QSQLITE_BUSY_TIMEOUT=0"));
        if (!db.open()) {
            if (error)
                *error = db.lastError().text().trimmed();
        } else {
            writable = ProbeWrite(db, error);
            db.close();
        }
    }
    QSqlDatabase::removeDatabase(name);
    return writable;
}

// False does not prove the file sound: if an existing file cannot be opened or checked, for
// example because of a lock, the result is false and problem holds the reason.
bool DatabaseIsDamaged(const QString& path, QString* problem) {
    if (!QFileInfo(path).isFile())
        return false;
    const QString name = QStringLiteral("check-") + QUuid::createUuid().toString(QUuid::Id128);
    bool damaged = false;
    {
        QSqlDatabase db = QSqlDatabase::addDatabase(QStringLiteral("QSQLITE"), name);
        db.setDatabaseName(QUrl::fromLocalFile(path).toString(QUrl::FullyEncoded) +
                           QStringLiteral("?mode=ro"));
        db.setConnectOptions(QStringLiteral("QSQLITE_OPEN_URI;QSQLITE_BUSY_TIMEOUT=2000"));
        if (db.open()) {
            QSqlQuery query(db);
            if (!query.exec(QStringLiteral("PRAGMA quick_check"))) {
                // "file is not a database" and "malformed" come here; a lock or a missing
                // right is no damage.
                const QSqlError error = query.lastError();
                const QString text = error.text().trimmed();
                const QString code = error.nativeErrorCode();
                damaged = code == QLatin1String("11") || code == QLatin1String("26");
                if (problem)
                    *problem = text;
            } else if (query.next() && query.value(0).toString() != QLatin1String("ok")) {
                // quick_check answers with a single "ok" or with rows naming problems, so the
                // first row is enough to decide.
                damaged = true;
                if (problem)
                    *problem = query.value(0).toString();
            }
            query.finish();
            db.close();
        } else if (problem) {
            *problem = db.lastError().text().trimmed();
        }
    }
    QSqlDatabase::removeDatabase(name);
    return damaged;
}

QString SetDamagedDatabaseAside(const QString& path, const QDateTime& now, QString* error) {
    const QFileInfo info(path);
    const QString stamp = now.toString(QStringLiteral("yyyyMMdd-HHmmss"));
    QString aside;
    // With the stamp S, x.db becomes x-damaged-S.db, then x-damaged-S-1.db and so on up to -99. If
    // all 100 names are taken, aside keeps the last one and the rename below fails.
    for (int n = 0; n < 100; ++n) {
        aside = info.dir().filePath(info.completeBaseName() + QStringLiteral("-damaged-") + stamp +
                                    (n ? QStringLiteral("-%1").arg(n) : QString()) +
                                    QStringLiteral(".") + info.suffix());
        if (!QFileInfo::exists(aside))
            break;
    }
    // QFile::rename never replaces a file: an earlier damaged copy stays as it is.
    if (!QFile::rename(path, aside)) {
        if (error)
            *error = QStringLiteral("cannot rename %1 to %2").arg(path, aside);
        return {};
    }
    // A rollback journal belongs to this one file; left under the old name, SQLite could apply it
    // to a new database created there.
    const QString journal = path + QStringLiteral("-journal");
    if (QFileInfo::exists(journal))
        QFile::rename(journal, aside + QStringLiteral("-journal"));
    return aside;
}

std::optional<int> MarkImagesArchived(PatientDatabase& db, const QStringList& uids,
                                      const QString& location) {
    if (uids.isEmpty())
        return 0;
    if (!db.Begin(location))
        return std::nullopt;
    for (const QString& uid : uids) {
        if (!MarkImageArchived(db, uid, location)) {
            db.Rollback(location);
            return std::nullopt;
        }
    }
    if (!db.Commit(location))
        return std::nullopt;
    // The number of UIDs given, repeats included, not of rows changed.
    return int(uids.size());
}

std::optional<RecoveredCount> RecordRecoveredImages(PatientDatabase& db,
                                                    const QList<RecoveredImage>& images,
                                                    bool uniquePatientId, const QString& location) {
    RecoveredCount count;
    if (images.isEmpty())
        return count;
    if (!db.Begin(location))
        return std::nullopt;
    for (const RecoveredImage& found : images) {
        const PatientRow& patient = found.patient;
        // Without an ID no patient is looked up or added, but the image is still recorded.
        if (!patient.patientId.isEmpty()) {
            // Counted inside the transaction: two images of one new patient register it once.
            const std::optional<int> known =
                CountPatients(db, patient.patientId, patient.ownerName, patient.patientName,
                              uniquePatientId, location);
            // A failed count ends the batch instead of passing for "not stored"; testing it first
            // also keeps *known from being read while empty.
            if (!known || (*known == 0 && !InsertPatient(db, patient, location))) {
                db.Rollback(location);
                return std::nullopt;
            }
            if (*known == 0)
                ++count.patients;
        }
        if (!InsertImage(db, found.image, location)) {
            db.Rollback(location);
            return std::nullopt;
        }
        ++count.images;
    }
    if (!db.Commit(location)) {
        db.Rollback(location);
        return std::nullopt;
    }
    // Reached only after the commit, so the figures never include work that was rolled back.
    return count;
}

} // namespace torvelle
