#include "core/MoveFile.h"

#include "core/Log.h"

#include <QFile>
#include <QFileInfo>
#include <QSaveFile>
#include <cerrno>
#include <cstdio>
#include <cstring>

namespace torvelle {

bool ReplaceFileAtomically(const QString& source, const QString& target, QString* error,
                           int* errorNumber) {
    const QByteArray from = QFile::encodeName(source);
    const QByteArray to = QFile::encodeName(target);
    if (std::rename(from.constData(), to.constData()) == 0)
        return true;
    if (errorNumber)
        *errorNumber = errno;
    if (errno != EXDEV) {
        if (error)
            *error = QString::fromLocal8Bit(std::strerror(errno));
        return false;
    }
    // Different file systems: copy into a temporary file beside the target, then rename it.
    QFile in(source);
    QSaveFile out(target);
    if (!in.open(QIODevice::ReadOnly) || !out.open(QIODevice::WriteOnly)) {
        if (error)
            *error = in.isOpen() ? out.errorString() : in.errorString();
        return false;
    }
    while (!in.atEnd()) {
        const QByteArray chunk = in.read(1 << 20);
        if (chunk.isEmpty() || out.write(chunk) != chunk.size()) {
            if (error)
                *error = out.errorString();
            out.cancelWriting();
            return false;
        }
    }
    if (!out.commit()) {
        if (error)
            *error = out.errorString();
        return false;
    }
    in.close();
    QFile::remove(source);
    return true;
}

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
    pending.clear();
    return moved;
}

} // namespace torvelle
