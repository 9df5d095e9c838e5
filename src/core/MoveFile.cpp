/*
 * Moves a saved file over its target and reports a failed replacement; a missing source just gives
 * false, without a log entry.
 */
#include "core/MoveFile.h"

#include "core/AtomicFile.h"
#include "core/Log.h"

#include <QFile>
#include <QFileInfo>

namespace torvelle {

bool MoveFile(const QString& source, const QString& target, PendingPaths& pending, Log& log) {
    bool moved = false;
    if (!source.isEmpty() && !target.isEmpty() && QFileInfo::exists(source)) {
        QString error;
        int errorNumber = -1;
        moved = ReplaceFileAtomically(source, target, &error, &errorNumber);
        if (!moved)
            log.LogError(errorNumber,
                         QStringLiteral("Cannot move %1 to %2: %3").arg(source, target, error),
                         QStringLiteral("Global MoveFile"));
    }
    // Cleared last, because source and target are references and may refer to the strings inside
    // pending.
    pending.clear();
    return moved;
}

} // namespace torvelle
