/*
 * Runs the database work of the window's start-up. Retention uses the workstation's shared
 * connection and leaves it closed, while the sort keys are written by a job on the runner through
 * a connection of its own. The age rule's counts come back to the caller, which can turn them into
 * a status line.
 */
#include "app/DatabaseStartup.h"

#include "app/Workstation.h"
#include "core/JobRunner.h"
#include "database/ImageRecords.h"
#include "database/OrderKeys.h"

#include <QDateTime>

namespace torvelle {

RetentionResult RunStartupRetention(Workstation& ws) {
    const QString location = QStringLiteral("MainForm Form_Load");
    ws.database.EnsureOpen(location);
    RetentionResult result;
    if (ws.settings.autoDelete)
        result = DeleteImagesOlderThan(ws.paths, ws.database, ws.log,
                                       AgeLimit(ws.patient.now(), ws.settings.studyDelete),
                                       ws.settings.keepUnarchived);
    // With autoDelete off, result still holds its defaults here.
    AuditDeletions(result, ws.audit);
    // Runs after the age rule so that patients who just lost their last image are removed in the
    // same start.
    if (ws.settings.dontKeepPatient)
        DeletePatientsWithoutImages(ws.database, ws.log);
    ws.database.close();
    return result;
}

QString AgeRuleStatus(const RetentionResult& result, const QString& text) {
    if (result.deletedImages == 0 && result.keptUnarchived == 0)
        return {};
    return QString(text).arg(result.deletedImages).arg(result.keptUnarchived);
}

bool WriteSortKeys(Workstation& ws, JobRunner& runner, const QLocale& locale) {
    return runner.await([path = ws.paths.localDb(), locale, &log = ws.log](const CancelToken&) {
        // Built inside the job, so ws.database is not touched from there; path and locale are
        // copies, while the log is shared by reference.
        PatientDatabase db(path, log);
        const QString location = QStringLiteral("MainForm Database SortListView");
        const bool written = db.EnsureOpen(location) && PrepareOrderKeys(db, locale, location);
        db.close();
        return written;
    });
}

} // namespace torvelle
