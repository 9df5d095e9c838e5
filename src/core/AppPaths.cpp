#include "core/AppPaths.h"

#include <QDir>
#include <QFileInfo>

namespace torvelle {

AppPaths::AppPaths(QString root) : root_(QDir::cleanPath(QFileInfo(root).absoluteFilePath())) {}

QString AppPaths::file(const QString& rel) const {
    return root_ + QLatin1Char('/') + rel;
}

QStringList AppPaths::startupFolders() const {
    return {exportDir(), dcmImg(), scans(), movies(), raw(), rawFailed()};
}

QString ResolveAppDir(const QStringList& arguments, const QString& environmentValue,
                      const QString& executableDir) {
    QString chosen = executableDir;
    if (!environmentValue.isEmpty())
        chosen = environmentValue;
    for (qsizetype i = 0; i < arguments.size(); ++i) {
        const QString& arg = arguments.at(i);
        if (arg == QLatin1String("--app-dir") && i + 1 < arguments.size())
            chosen = arguments.at(i + 1);
        else if (arg.startsWith(QLatin1String("--app-dir=")))
            chosen = arg.mid(10);
    }
    return QDir::cleanPath(QFileInfo(chosen).absoluteFilePath());
}

} // namespace torvelle
