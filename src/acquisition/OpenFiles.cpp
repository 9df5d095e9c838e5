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
        // A file of the same name may still wait in scans for its import: it is never
        // replaced, the copy takes a free name beside it.
        QString error;
        if (!CopyFileUnderFreeName(path, scansDir, &error).isEmpty())
            ++copied;
        else
            log.LogError(-1,
                         QStringLiteral("Cannot copy %1 into %2: %3").arg(path, scansDir, error),
                         QStringLiteral("MainForm DisplayImage"));
    }
    return copied;
}

QString LoadedImagesText(int chosenFiles, const QString& format) {
    return format.arg(chosenFiles);
}

} // namespace torvelle
