#include "export/JpegExport.h"

#include "core/Log.h"
#include "dicomnet/DicomFiles.h"
#include "viewer/Viewer.h"

#include <QDir>
#include <QFileInfo>
#include <QRegularExpression>

namespace torvelle {

namespace {

const QString kLocation = QStringLiteral("ExportForm ExportJPEG");

QString FileKey(const QString& path) {
    return QDir::cleanPath(path);
}

// The picture is named after the image's UID. A UID is digits and dots; anything else read from
// a file (a "/" or "..") must not choose where the picture is written, so the stored file's own
// name stands in, which holds no folder by construction.
QString PictureName(const DicomImage& image, const QString& storedPath) {
    static const QRegularExpression uid(QStringLiteral("^[0-9.]{1,64}$"));
    const QString sopUid = image.sopInstanceUid();
    const QString base =
        uid.match(sopUid).hasMatch() ? sopUid : QFileInfo(storedPath).completeBaseName();
    return base + QStringLiteral(".jpg");
}

bool EnsureFolder(const QString& folder, Log& log) {
    if (QDir(folder).exists() || QDir().mkpath(folder))
        return true;
    log.LogError(-1, QStringLiteral("cannot create the folder %1").arg(folder), kLocation);
    return false;
}

// One stored file to one picture; false (logged) when it gives none.
bool ExportOne(const QString& storedPath, const ShownWindows& shown, const QString& folder,
               Log& log, QString& picture) {
    DicomError error;
    std::unique_ptr<DicomImage> image = ReadDicomFile(storedPath, error);
    if (!image) {
        log.LogError(error.number, error.description, kLocation);
        return false;
    }
    // Somebody may have emptied the export folder meanwhile.
    if (!EnsureFolder(folder, log))
        return false;
    if (auto it = shown.constFind(FileKey(storedPath)); it != shown.constEnd()) {
        image->display().windowWidth = it->width;
        image->display().windowLevel = it->level;
    }
    picture = QDir(folder).filePath(PictureName(*image, storedPath));
    if (!ExportJpeg(*image, picture, 100, error)) {
        log.LogError(error.number, error.description, kLocation);
        return false;
    }
    return true;
}

} // namespace

ShownWindows ShownWindowsOf(const Viewer& viewer) {
    ShownWindows windows;
    for (const ViewerImagePtr& image : viewer.images()) {
        if (!image || image->isEmpty() || image->path().isEmpty())
            continue;
        windows.insert(FileKey(image->path()),
                       {image->display().windowWidth, image->display().windowLevel});
    }
    return windows;
}

QString ExportStamp(const QDateTime& localTime) {
    return localTime.toString(QStringLiteral("yyyyMMddHHmmss"));
}

JpegExportResult ExportJPEG(const QStringList& exportFileList, const ShownWindows& shown,
                            const QString& exportDir, const QDateTime& now, Log& log,
                            const ExportProgress& progress) {
    JpegExportResult result;
    result.folder = QDir(exportDir).filePath(ExportStamp(now));
    EnsureFolder(result.folder, log);
    const int count = int(exportFileList.size());
    if (progress)
        progress(0, count);
    for (int i = 0; i < count; ++i) {
        const QString& storedPath = exportFileList[i];
        QString picture;
        if (ExportOne(storedPath, shown, result.folder, log, picture)) {
            if (!result.pictures.contains(picture))
                result.pictures.append(picture);
        } else {
            result.failedFiles.append(storedPath);
        }
        if (progress)
            progress(i + 1, count);
    }
    return result;
}

} // namespace torvelle
