#include "acquisition/OpenFiles.h"

#include "core/AtomicFile.h"
#include "core/Log.h"

#include <QDir>
#include <QFileInfo>

namespace torvelle {

bool IsOpenableFile(const QString& path) {
    const QString tail = path.right(3).toUpper();
    return tail == QLatin1String("DCM") || tail == QLatin1String("RAW");
}

int DisplayImage(const QStringList& paths, const QString& scansDir, Log& log) {
    int copied = 0;
    QDir().mkpath(scansDir);
    for (const QString& path : paths) {
        if (!IsOpenableFile(path))
            continue;
        const QString target = scansDir + QLatin1Char('/') + QFileInfo(path).fileName();
        QString error;
        int number = -1;
        if (CopyFileAtomically(path, target, &error, &number))
            ++copied;
        else
            log.LogError(number,
                         QStringLiteral("Cannot copy %1 into %2: %3").arg(path, scansDir, error),
                         QStringLiteral("MainForm DisplayImage"));
    }
    return copied;
}

QString LoadedImagesText(int chosenFiles, const QString& format) {
    return format.arg(chosenFiles);
}

} // namespace torvelle
