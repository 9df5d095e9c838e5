#include "core/AtomicFile.h"

#include <QFile>
#include <cerrno>
#include <cstdio>
#include <cstring>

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
