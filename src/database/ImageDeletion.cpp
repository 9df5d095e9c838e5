#include "database/ImageDeletion.h"

#include "core/AppPaths.h"
#include "core/Log.h"
#include "database/PatientDatabase.h"
#include "database/Statements.h"

#include <QFile>
#include <QFileInfo>
#include <QList>
#include <QPair>

namespace torvelle {

namespace {

// A name beside the file that no rule takes for a stored image of another UID.
QString AsideName(const QString& path) {
    const QFileInfo info(path);
    return info.path() + QStringLiteral("/.") + info.fileName() + QStringLiteral(".deleting");
}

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
        const QString aside = AsideName(file);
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
