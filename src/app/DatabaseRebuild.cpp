/*
 * Replaces a damaged database file with a fresh copy of the template and later restores what the
 * new file can't know. Both halves work on one DatabaseRenewal: the first records the problem,
 * where the old file went and either success or a failure text, and the second does nothing unless
 * the first succeeded. The store has to be reconciled with the new database between the two,
 * because archived marks are set only on images already recorded there.
 */
#include "app/DatabaseRebuild.h"

#include "app/Maintenance.h"
#include "core/AppPaths.h"
#include "core/AuditTrail.h"
#include "core/Log.h"
#include "database/PatientDatabase.h"
#include "database/RecordRepair.h"
#include "study/StoreReconciliation.h"

#include <QDir>

namespace torvelle {

DatabaseRenewal RenewDamagedDatabase(const AppPaths& paths, PatientDatabase& db, Log& log,
                                     const QDateTime& now, const QString& location) {
    DatabaseRenewal renewal;
    // An undamaged database leaves here with renewed false and failure empty, a pair that
    // DescribeRenewal turns into an empty string.
    if (!DatabaseIsDamaged(paths.localDb(), &renewal.problem))
        return renewal;
    // Closed before the file is moved, since an open connection would still hold the old file.
    db.close();
    QString error;
    renewal.keptAs = SetDamagedDatabaseAside(paths.localDb(), now, &error);
    // The template is copied only once the damaged file is out of the way; if setting it aside
    // fails, nothing is laid out in its place.
    if (renewal.keptAs.isEmpty()) {
        renewal.failure = error;
    } else if (!CopyTemplateDatabaseIfMissing(paths)) {
        renewal.failure =
            QStringLiteral("cannot copy %1 to %2").arg(paths.templateDb(), paths.localDb());
    } else {
        renewal.renewed = true;
    }
    log.LogError(-1,
                 renewal.renewed
                     ? QStringLiteral("The database %1 is damaged (%2); it was kept as %3 and is "
                                      "made anew from the stored images")
                           .arg(paths.localDb(), renewal.problem, renewal.keptAs)
                     : QStringLiteral("The database %1 is damaged (%2) and cannot be made anew: %3")
                           .arg(paths.localDb(), renewal.problem, renewal.failure),
                 location);
    return renewal;
}

void FinishRenewal(DatabaseRenewal& renewal, const ReconcileReport& report, const AppPaths& paths,
                   PatientDatabase& db, Log& log, const QString& location) {
    if (!renewal.renewed)
        return;
    renewal.imagesRecorded = report.rowsAdded;
    renewal.patientsRegistered = report.patientsAdded;
    const QStringList archived = ArchivedInstancesInTrail(paths.logs());
    if (!archived.isEmpty() && db.EnsureOpen(location)) {
        // The trail may name images that are no longer in the store. If it lists A, B and C but
        // only A and C were recorded again, B is dropped here. When the recorded UIDs cannot be
        // read the set is empty and no image is marked.
        const QSet<QString> recorded = RecordedImageUids(db, location).value_or(QSet<QString>());
        QStringList present;
        for (const QString& uid : archived)
            if (recorded.contains(uid))
                present << uid;
        renewal.archivedMarked = MarkImagesArchived(db, present, location).value_or(0);
        db.close();
    }
    log.LogDebug(QStringLiteral("DatabaseRenewed"), DescribeRenewal(renewal));
}

QString DescribeRenewal(const DatabaseRenewal& renewal) {
    if (!renewal.renewed)
        return renewal.failure.isEmpty() ? QString()
                                         : QStringLiteral("the damaged database could not be made "
                                                          "anew: ") +
                                               renewal.failure;
    return QStringLiteral("the damaged database (%1) was kept as %2 and made anew: %3 images and "
                          "%4 patients recorded again, %5 images marked archived as the audit "
                          "trail records")
        .arg(renewal.problem, QDir::toNativeSeparators(renewal.keptAs))
        .arg(renewal.imagesRecorded)
        .arg(renewal.patientsRegistered)
        .arg(renewal.archivedMarked);
}

} // namespace torvelle
