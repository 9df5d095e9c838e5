#include "database/ImageDeletion.h"

#include "core/AppPaths.h"
#include "core/Log.h"
#include "database/PatientDatabase.h"
#include "database/Statements.h"

#include <QDir>
#include <QFile>
#include <QFileInfo>
#include <QList>
#include <QPair>

namespace torvelle {

namespace {

void PutBack(const QList<QPair<QString, QString>>& moved, Log& log, const QString& location) {
    for (const auto& [original, aside] : moved) {
        if (!QFile::rename(aside, original))
            log.LogError(-1,
                         QStringLiteral("Cannot put %1 back as %2 after a failed deletion")
                             .arg(aside, original),
                         location);
    }
}

} // namespace

QString DeletionAsideName(const QString& path) {
    const QFileInfo info(path);
    return info.path() + QStringLiteral("/.") + info.fileName() + QStringLiteral(".deleting");
}

namespace {
const QString kAsideSuffix = QStringLiteral(".deleting");
} // namespace

bool IsDeletionAside(const QString& fileName) {
    return fileName.startsWith(QLatin1Char('.')) && fileName.endsWith(kAsideSuffix);
}

FinishedDeletions FinishInterruptedDeletions(const QStringList& asides,
                                             const QSet<QString>& recordedUids, Log& log,
                                             const QString& location) {
    FinishedDeletions finished;
    for (const QString& aside : asides) {
        const QFileInfo info(aside);
        const QString name =
            info.fileName().mid(1, info.fileName().size() - 1 - kAsideSuffix.size());
        const QString original = info.dir().filePath(name);
        const QString uid = QFileInfo(name).completeBaseName();
        QFile file(aside);
        if (recordedUids.contains(uid) && !QFileInfo::exists(original)) {
            if (file.rename(original))
                ++finished.putBack;
            else
                log.LogError(-1,
                             QStringLiteral("Cannot put %1 back as %2: %3")
                                 .arg(aside, original, file.errorString()),
                             location);
        } else if (file.remove()) {
            ++finished.removed;
        } else {
            log.LogError(-1, QStringLiteral("Cannot delete %1: %2").arg(aside, file.errorString()),
                         location);
        }
    }
    return finished;
}

DeletionOutcome DeleteStoredImage(const AppPaths& paths, PatientDatabase& db, Log& log,
                                  const QString& uid, const QString& location) {
    // A UID that is no plain file name would reach outside the store.
    if (uid.isEmpty() || uid.contains(QLatin1Char('/')) || uid.startsWith(QLatin1Char('.'))) {
        log.LogError(-1, QStringLiteral("Not a stored image: \"%1\"").arg(uid), location);
        return DeletionOutcome::FileKept;
    }
    if (!db.Begin(location))
        return DeletionOutcome::DatabaseFailed;
    if (!DeleteImageRows(db, uid, location)) {
        db.Rollback(location);
        return DeletionOutcome::DatabaseFailed;
    }
    const QString files[] = {paths.storedImage(uid), paths.thumbnail(uid), paths.stagedImage(uid)};
    QList<QPair<QString, QString>> moved;
    for (const QString& file : files) {
        if (!QFileInfo::exists(file))
            continue;
        const QString aside = DeletionAsideName(file);
        QFile::remove(aside); // the leftover of an earlier deletion that could not finish
        QFile source(file);
        if (!source.rename(aside)) {
            log.LogError(-1, QStringLiteral("Cannot delete %1: %2").arg(file, source.errorString()),
                         location);
            PutBack(moved, log, location);
            db.Rollback(location);
            return DeletionOutcome::FileKept;
        }
        moved.append({file, aside});
    }
    if (!db.Commit(location)) {
        PutBack(moved, log, location);
        db.Rollback(location);
        return DeletionOutcome::DatabaseFailed;
    }
    for (const auto& [original, aside] : moved) {
        QFile file(aside);
        if (!file.remove())
            log.LogError(-1, QStringLiteral("Cannot delete %1: %2").arg(aside, file.errorString()),
                         location);
    }
    return DeletionOutcome::Deleted;
}

} // namespace torvelle
