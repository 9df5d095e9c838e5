#include "app/DatabaseStartup.h"

#include "app/Workstation.h"
#include "core/JobRunner.h"
#include "database/ImageRecords.h"
#include "database/OrderKeys.h"

#include <QDateTime>

namespace torvelle {

void RunStartupRetention(Workstation& ws) {
    const QString location = QStringLiteral("MainForm Form_Load");
    ws.database.EnsureOpen(location);
    if (ws.settings.autoDelete)
        DeleteImagesOlderThan(ws.paths, ws.database, ws.log,
                              AgeLimit(ws.patient.now(), ws.settings.studyDelete),
                              ws.settings.keepUnarchived);
    if (ws.settings.dontKeepPatient)
        DeletePatientsWithoutImages(ws.database, ws.log);
    ws.database.close();
}

bool WriteSortKeys(Workstation& ws, JobRunner& runner, const QLocale& locale) {
    return runner.await([path = ws.paths.localDb(), locale, &log = ws.log](const CancelToken&) {
        PatientDatabase db(path, log);
        const QString location = QStringLiteral("MainForm Database SortListView");
        const bool written = db.EnsureOpen(location) && PrepareOrderKeys(db, locale, location);
        db.close();
        return written;
    });
}

} // namespace torvelle
