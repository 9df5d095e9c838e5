#include "acquisition/OpenFiles.h"

#include "core/Log.h"

#include <QDir>
#include <QFile>
#include <QFileInfo>

namespace torvelle {

bool IsOpenableFile(const QString& path) {
    const QString tail = path.right(3).toUpper();
    return tail == QLatin1String("DCM") || tail == QLatin1String("RAW");
}

int DisplayImage(const QStringList& paths, const QString& scansDir, Log& log,
                 const std::function<void()>& processEvents) {
    int copied = 0;
    QDir().mkpath(scansDir);
    for (const QString& path : paths) {
        if (!IsOpenableFile(path))
            continue;
        const QString target = scansDir + QLatin1Char('/') + QFileInfo(path).fileName();
        // ".part" is no kind the poll takes; the rename makes the finished copy appear at once.
        const QString partial = target + QStringLiteral(".part");
        QFile::remove(partial);
        QFile source(path);
        if (source.copy(partial) && (QFile::remove(target) || !QFileInfo::exists(target)) &&
            QFile::rename(partial, target)) {
            ++copied;
        } else {
            QFile::remove(partial);
            log.LogError(source.error(),
                         QStringLiteral("Cannot copy %1 into %2: %3")
                             .arg(path, scansDir, source.errorString()),
                         QStringLiteral("MainForm DisplayImage"));
        }
        if (processEvents)
            processEvents();
    }
    return copied;
}

QString LoadedImagesText(int chosenFiles) {
    return QString::number(chosenFiles) + QStringLiteral(" Image(s) loaded.");
}

} // namespace torvelle
