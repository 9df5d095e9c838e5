/*
 * Keeps files private to their owner, through the process umask for new ones and chmod for
 * existing ones, and lists the paths that hold patient data.
 */
#include "core/FileModes.h"

#include "core/AppPaths.h"

#include <QFile>
#include <cerrno>
#include <cstring>
#include <fcntl.h>
#include <sys/stat.h>

namespace torvelle {

void RestrictNewFilesToOwner() {
    ::umask(S_IRWXG | S_IRWXO);
}

bool RestrictToOwner(const QString& path, QString* error) {
    const QByteArray name = QFile::encodeName(path);
    struct stat info {};
    // lstat looks at the link itself, whereas chmod would follow it and change the target.
    if (::lstat(name.constData(), &info) != 0 || S_ISLNK(info.st_mode)) {
        if (error)
            *error = S_ISLNK(info.st_mode) ? QStringLiteral("a link is left as it is")
                                           : QString::fromLocal8Bit(std::strerror(errno));
        return false;
    }
    // Keeps the owner's bits only: 0644 becomes 0600 and 0755 becomes 0700. Set-id and sticky bits
    // go too.
    const mode_t wanted = info.st_mode & S_IRWXU;
    if ((info.st_mode & 07777) == wanted)
        return true;
    if (::chmod(name.constData(), wanted) != 0) {
        if (error)
            *error = QString::fromLocal8Bit(std::strerror(errno));
        return false;
    }
    return true;
}

QStringList PatientDataPaths(const AppPaths& paths) {
    return {paths.dcmImg(),    paths.scans(), paths.movies(),    paths.raw(),
            paths.exportDir(), paths.logs(),  paths.dicomLogs(), paths.localDb()};
}

} // namespace torvelle
