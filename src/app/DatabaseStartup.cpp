#include "app/DatabaseStartup.h"

#include "app/Workstation.h"
#include "database/ImageRecords.h"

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

} // namespace torvelle
