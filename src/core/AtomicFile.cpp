#include "core/AtomicFile.h"

#include <QFile>
#include <cerrno>
#include <cstdio>
#include <cstring>
#include <fcntl.h>
#include <sys/stat.h>

namespace torvelle {

namespace {

void SetFailure(QString* error, int* errorNumber, int number, const QString& text) {
    if (error && error->isEmpty())
        *error = text;
    if (errorNumber)
        *errorNumber = number;
}

QString ErrnoText(int number) {
    return QString::fromLocal8Bit(std::strerror(number));
}

// rename(2) replaces an existing target in one step, which QFile::rename refuses to do.
int RenameOver(const QString& source, const QString& target) {
    const QByteArray from = QFile::encodeName(source);
    const QByteArray to = QFile::encodeName(target);
    return std::rename(from.constData(), to.constData()) == 0 ? 0 : errno;
}

bool CopyContent(const QString& source, const QString& target, QString* error) {
    QFile in(source);
    QFile out(target);
    if (!in.open(QIODevice::ReadOnly) || !out.open(QIODevice::WriteOnly | QIODevice::Truncate)) {
        if (error)
            *error = in.isOpen() ? out.errorString() : in.errorString();
        return false;
    }
    while (!in.atEnd()) {
        const QByteArray chunk = in.read(1 << 20);
        if (chunk.isEmpty() || out.write(chunk) != chunk.size()) {
            if (error)
                *error = chunk.isEmpty() ? in.errorString() : out.errorString();
            return false;
        }
    }
    // The close flushes the last buffered bytes; a full disk shows here.
    if (!out.flush()) {
        if (error)
            *error = out.errorString();
        return false;
    }
    out.close();
    return out.error() == QFileDevice::NoError;
}

} // namespace

QString TemporaryPathFor(const QString& path) {
    return path + QStringLiteral(".part");
}

bool WriteFileAtomically(const QString& path, const std::function<bool(const QString&)>& write,
                         QString* error, int* errorNumber) {
    const QString temporary = TemporaryPathFor(path);
    QFile::remove(temporary);
    if (!write(temporary)) {
        QFile::remove(temporary);
        SetFailure(error, errorNumber, -1, QStringLiteral("Cannot write %1").arg(temporary));
        return false;
    }
    if (const int number = RenameOver(temporary, path); number != 0) {
        QFile::remove(temporary);
        SetFailure(
            error, errorNumber, number,
            QStringLiteral("Cannot rename %1 to %2: %3").arg(temporary, path, ErrnoText(number)));
        return false;
    }
    return true;
}

bool CopyFileAtomically(const QString& source, const QString& target, QString* error,
                        int* errorNumber) {
    return WriteFileAtomically(
        target, [&](const QString& temporary) { return CopyContent(source, temporary, error); },
        error, errorNumber);
}

int RenameIfFree(const QByteArray& from, const QByteArray& to) {
    if (::renameat2(AT_FDCWD, from.constData(), AT_FDCWD, to.constData(), RENAME_NOREPLACE) == 0)
        return 0;
    const int number = errno;
    if (number != EINVAL && number != ENOSYS)
        return number;
    // A file system without the flag: the check and the rename are then two steps.
    struct stat existing {};
    if (::lstat(to.constData(), &existing) == 0)
        return EEXIST;
    return std::rename(from.constData(), to.constData()) == 0 ? 0 : errno;
}

bool RenameIfFree(const QString& from, const QString& to, QString* error) {
    const int number = RenameIfFree(QFile::encodeName(from), QFile::encodeName(to));
    if (number != 0 && error)
        *error = ErrnoText(number);
    return number == 0;
}

bool ReplaceFileAtomically(const QString& source, const QString& target, QString* error,
                           int* errorNumber) {
    const int number = RenameOver(source, target);
    if (number == 0)
        return true;
    if (number != EXDEV) {
        SetFailure(error, errorNumber, number, ErrnoText(number));
        return false;
    }
    if (!CopyFileAtomically(source, target, error, errorNumber))
        return false;
    QFile::remove(source);
    return true;
}

} // namespace torvelle
