#include "acquisition/capture/HandOver.h"

#include <QDir>
#include <QFile>
#include <QFileInfo>
#include <QRandomGenerator>

namespace torvelle {

namespace {
// Enough for a foot switch held all day; beyond it something is wrong with the folder.
constexpr int kMaxAlternatives = 100000;
} // namespace

QString TemporaryPathFor(const QString& folder, const QString& wantedName) {
    const QString tag = QString::number(QRandomGenerator::global()->generate64(), 36);
    return QDir(folder).filePath(QLatin1Char('.') + wantedName + QLatin1Char('.') + tag +
                                 QStringLiteral(".part"));
}

QString AlternativeName(const QString& fileName, int n) {
    if (n <= 0)
        return fileName;
    const QFileInfo info(fileName);
    const QString suffix = info.suffix();
    return info.completeBaseName() + QStringLiteral("_%1").arg(n) +
           (suffix.isEmpty() ? QString() : QLatin1Char('.') + suffix);
}

QString PlaceUnderFreeName(const QString& tempPath, const QString& folder,
                           const QString& wantedName, QString* error) {
    const QDir dir(folder);
    for (int n = 0; n < kMaxAlternatives; ++n) {
        const QString target = dir.filePath(AlternativeName(wantedName, n));
        if (QFileInfo::exists(target))
            continue;
        // QFile::rename never replaces an existing file, so a file that appeared meanwhile
        // makes the rename fail and the next name is tried.
        if (QFile::rename(tempPath, target))
            return target;
        if (!QFileInfo::exists(target))
            break;
    }
    if (error)
        *error = QStringLiteral("Cannot move %1 into %2 under a free name").arg(tempPath, folder);
    QFile::remove(tempPath);
    return {};
}

QString HandOverCopy(const QString& source, const QString& folder, QString* error) {
    const QString name = QFileInfo(source).fileName();
    const QString temp = TemporaryPathFor(folder, name);
    QFile in(source);
    if (!in.copy(temp)) {
        if (error)
            *error =
                QStringLiteral("Cannot copy %1 into %2: %3").arg(source, folder, in.errorString());
        QFile::remove(temp);
        return {};
    }
    return PlaceUnderFreeName(temp, folder, name, error);
}

} // namespace torvelle
