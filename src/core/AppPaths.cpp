/*
 * Makes the root absolute and clean once, so paths built from it stay valid if the working
 * directory changes.
 */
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

} // namespace torvelle
