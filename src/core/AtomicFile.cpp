/*
 * Makes files appear whole by writing a temporary and renaming it into place. One family replaces
 * the target: the bytes and copy variants hand a writer to WriteFileAtomically, which ends in
 * RenameOver. The other keeps what is already there: WriteFileUnderFreeName fills a randomly named
 * temporary and PlaceUnderFreeName tries numbered names until one is free. Writer and caller share
 * one error string, in which the writer's reason takes precedence.
 */
#include "core/AtomicFile.h"

#include <QDir>
#include <QFile>
#include <QFileInfo>
#include <QRandomGenerator>
#include <cerrno>
#include <cstdio>
#include <cstring>
#include <fcntl.h>
#include <sys/stat.h>

namespace torvelle {

namespace {

// Enough for a foot switch held all day; beyond it something is wrong with the folder.
constexpr int kMaxAlternatives = 100000;

// A text already in error stays, so a writer's own reason is not covered by the general "Cannot
// write"; callers therefore pass an empty string. The number is set regardless.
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

// The close flushes the last buffered bytes; a full disk shows there.
bool Finish(QFile& out, QString* error) {
    if (!out.flush()) {
        if (error)
            *error = out.errorString();
        return false;
    }
    out.close();
    if (out.error() != QFileDevice::NoError && error)
        *error = out.errorString();
    return out.error() == QFileDevice::NoError;
}

bool WriteContent(const QString& target, const QByteArray& bytes, QString* error) {
    QFile out(target);
    // A short write counts as a failure, just like a failed open.
    if (!out.open(QIODevice::WriteOnly | QIODevice::Truncate) || out.write(bytes) != bytes.size()) {
        if (error)
            *error = out.errorString();
        return false;
    }
    return Finish(out, error);
}

bool CopyContent(const QString& source, const QString& target, QString* error) {
    QFile in(source);
    QFile out(target);
    if (!in.open(QIODevice::ReadOnly) || !out.open(QIODevice::WriteOnly | QIODevice::Truncate)) {
        // The source is opened first, so if it is open, the target must be the one that failed.
        if (error)
            *error = in.isOpen() ? out.errorString() : in.errorString();
        return false;
    }
    while (!in.atEnd()) {
        // Copies 1 MiB at a time, so memory use does not grow with the file: 2.5 MiB takes three
        // reads.
        const QByteArray chunk = in.read(1 << 20);
        // An empty chunk before the end means a read error; going on would loop forever.
        if (chunk.isEmpty() || out.write(chunk) != chunk.size()) {
            if (error)
                *error = chunk.isEmpty() ? in.errorString() : out.errorString();
            return false;
        }
    }
    return Finish(out, error);
}

} // namespace

QString TemporaryPathFor(const QString& path) {
    return path + QStringLiteral(".part");
}

bool WriteFileAtomically(const QString& path, const std::function<bool(const QString&)>& write,
                         QString* error, int* errorNumber) {
    const QString temporary = TemporaryPathFor(path);
    // The name is fixed for each path, so a leftover of an interrupted write may lie here. For the
    // same reason two writes to one path must not overlap.
    QFile::remove(temporary);
    if (!write(temporary)) {
        QFile::remove(temporary);
        SetFailure(error, errorNumber, -1, QStringLiteral("Cannot write %1").arg(temporary));
        return false;
    }
    // Until this rename succeeds the old content of path is untouched.
    if (const int number = RenameOver(temporary, path); number != 0) {
        QFile::remove(temporary);
        SetFailure(
            error, errorNumber, number,
            QStringLiteral("Cannot rename %1 to %2: %3").arg(temporary, path, ErrnoText(number)));
        return false;
    }
    return true;
}

bool WriteBytesAtomically(const QString& path, const QByteArray& bytes, QString* error,
                          int* errorNumber) {
    // The writer gets the same error pointer, so the file's own message reaches the caller;
    // errorNumber is -1 when the writing fails and errno when the rename does.
    return WriteFileAtomically(
        path, [&](const QString& temporary) { return WriteContent(temporary, bytes, error); },
        error, errorNumber);
}

bool CopyFileAtomically(const QString& source, const QString& target, QString* error,
                        int* errorNumber) {
    return WriteFileAtomically(
        target, [&](const QString& temporary) { return CopyContent(source, temporary, error); },
        error, errorNumber);
}

// With RENAME_NOREPLACE the kernel checks and renames in one step, so a file created in between
// cannot be overwritten.
int RenameIfFree(const QByteArray& from, const QByteArray& to) {
    if (::renameat2(AT_FDCWD, from.constData(), AT_FDCWD, to.constData(), RENAME_NOREPLACE) == 0)
        return 0;
    const int number = errno;
    // Only these two mean that the flag or the call is not supported; others, such as EEXIST or
    // EXDEV, are the final answer.
    if (number != EINVAL && number != ENOSYS)
        return number;
    // A file system without the flag: the check and the rename are then two steps.
    struct stat existing {};
    // lstat does not follow links, so even a link that points nowhere counts as occupying the
    // name.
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
    // Only EXDEV, two different file systems, can be overcome by copying; other errors are
    // reported as they are.
    if (number != EXDEV) {
        SetFailure(error, errorNumber, number, ErrnoText(number));
        return false;
    }
    if (!CopyFileAtomically(source, target, error, errorNumber))
        return false;
    // The source goes only once the copy is complete under target, so a failed copy loses nothing.
    QFile::remove(source);
    return true;
}

QString TemporaryPathFor(const QString& folder, const QString& wantedName) {
    // 64 random bits in base 36 give at most 13 characters, which keeps simultaneous writers of
    // the same wanted name apart.
    const QString tag = QString::number(QRandomGenerator::global()->generate64(), 36);
    return QDir(folder).filePath(QLatin1Char('.') + wantedName + QLatin1Char('.') + tag +
                                 QStringLiteral(".part"));
}

QString AlternativeName(const QString& fileName, int n) {
    if (n <= 0)
        return fileName;
    const QFileInfo info(fileName);
    const QString suffix = info.suffix();
    // The number goes before the last suffix: "scan.tif" with 2 gives "scan_2.tif", "a.b.tif" with
    // 1 gives "a.b_1.tif", and "README" with 1 gives "README_1".
    return info.completeBaseName() + QStringLiteral("_%1").arg(n) +
           (suffix.isEmpty() ? QString() : QLatin1Char('.') + suffix);
}

QString PlaceUnderFreeName(const QString& tempPath, const QString& folder,
                           const QString& wantedName, QString* error) {
    const QDir dir(folder);
    // Zero tries the wanted name itself, then _1, _2 and so on.
    for (int n = 0; n < kMaxAlternatives; ++n) {
        const QString target = dir.filePath(AlternativeName(wantedName, n));
        if (QFileInfo::exists(target))
            continue;
        // QFile::rename never replaces an existing file, so a file that appeared meanwhile
        // makes the rename fail and the next name is tried.
        if (QFile::rename(tempPath, target))
            return target;
        // The rename failed although the name is still free, so the name is not the cause and
        // further ones would not help.
        if (!QFileInfo::exists(target))
            break;
    }
    if (error)
        *error = QStringLiteral("Cannot move %1 into %2 under a free name").arg(tempPath, folder);
    // Reached after either way out of the loop; the caller's finished file is gone then, so it
    // must be able to produce it again.
    QFile::remove(tempPath);
    return {};
}

QString WriteFileUnderFreeName(const QString& folder, const QString& wantedName,
                               const std::function<bool(const QString&)>& write, QString* error) {
    const QString temporary = TemporaryPathFor(folder, wantedName);
    if (!write(temporary)) {
        QFile::remove(temporary);
        SetFailure(error, nullptr, -1, QStringLiteral("Cannot write %1").arg(temporary));
        return {};
    }
    return PlaceUnderFreeName(temporary, folder, wantedName, error);
}

QString CopyFileUnderFreeName(const QString& source, const QString& folder, QString* error) {
    QString reason;
    // reason collects the failure of the copy or of the placing, and the caller's error is written
    // only when nothing was placed.
    const QString placed = WriteFileUnderFreeName(
        folder, QFileInfo(source).fileName(),
        [&](const QString& temporary) { return CopyContent(source, temporary, &reason); }, &reason);
    if (placed.isEmpty() && error)
        *error = QStringLiteral("Cannot copy %1 into %2: %3").arg(source, folder, reason);
    return placed;
}

} // namespace torvelle
