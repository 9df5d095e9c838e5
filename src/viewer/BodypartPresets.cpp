#include "viewer/BodypartPresets.h"

#include "core/AppPaths.h"
#include "core/Log.h"

#include <QFile>
#include <QFileInfo>

namespace torvelle {

std::pair<int, int> GetEdgeValues(const AppPaths& paths, const QString& bodyPart, Log& log) {
    const QString location = QStringLiteral("MainForm GetEdgeValues");
    // A body part is a folder name; one that would leave LUT/ has no preset.
    if (bodyPart.isEmpty() || bodyPart.contains(QLatin1Char('/')) ||
        bodyPart == QLatin1String("..") || bodyPart == QLatin1String("."))
        return {0, 0};
    const QString path = paths.file(QStringLiteral("LUT/%1/defaultwl.ini").arg(bodyPart));
    if (!QFileInfo::exists(path))
        return {0, 0};
    QFile file(path);
    if (!file.open(QIODevice::ReadOnly)) {
        log.LogError(-1, QStringLiteral("Cannot read %1: %2").arg(path, file.errorString()),
                     location);
        return {0, 0};
    }
    file.readLine(4096);
    const QString line = QString::fromLatin1(file.readLine(4096)).trimmed();
    const QStringList pieces = line.split(QLatin1Char('|'));
    int values[2] = {0, 0};
    for (int k = 0; k < 2; ++k) {
        bool ok = false;
        const int v = k < pieces.size() ? pieces[k].trimmed().toInt(&ok) : 0;
        if (!ok) {
            log.LogError(-1, QStringLiteral("Line 2 of %1 holds no two numbers").arg(path),
                         location);
            break;
        }
        values[k] = v;
    }
    return {values[0], values[1]};
}

} // namespace torvelle
