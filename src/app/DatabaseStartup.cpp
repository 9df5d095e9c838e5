#include "app/DatabaseStartup.h"

#include "app/Workstation.h"
#include "database/ImageRecords.h"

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

} // namespace torvelle
