#include "database/FreeSpace.h"

#include <QFile>
#include <sys/statvfs.h>

namespace torvelle {

std::optional<qint64> FileSystemFreeSpace::availableBytes() {
    struct statvfs info {};
    if (statvfs(QFile::encodeName(folder_).constData(), &info) != 0)
        return std::nullopt;
    return qint64(info.f_bavail) * qint64(info.f_frsize);
}

bool SpaceIsShort(FreeSpaceProbe& probe) {
    const std::optional<qint64> bytes = probe.availableBytes();
    return bytes && *bytes < kSpaceRuleThreshold;
}

} // namespace torvelle
