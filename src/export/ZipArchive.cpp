#include "export/ZipArchive.h"

#include "core/Log.h"

#include <QDir>
#include <QFile>
#include <QFileInfo>
#include <zip.h>

namespace torvelle {

namespace {

const QString kLocation = QStringLiteral("ExportForm CreateZIP");

QString OpenErrorText(int code) {
    zip_error_t error;
    zip_error_init_with_code(&error, code);
    const QString text = QString::fromLocal8Bit(zip_error_strerror(&error));
    zip_error_fini(&error);
    return text;
}

// Adds one picture under its file name; false (logged) when the library refuses it.
bool AddPicture(zip_t* archive, const QString& picture, Log& log) {
    const QByteArray local = QFile::encodeName(picture);
    zip_source_t* source = zip_source_file(archive, local.constData(), 0, -1);
    if (!source) {
        log.LogError(1,
                     QStringLiteral("cannot pack %1: %2")
                         .arg(picture, QString::fromLocal8Bit(zip_strerror(archive))),
                     kLocation);
        return false;
    }
    const QByteArray name = QFileInfo(picture).fileName().toUtf8();
    const zip_int64_t index = zip_file_add(archive, name.constData(), source, ZIP_FL_ENC_UTF_8);
    if (index < 0) {
        log.LogError(1,
                     QStringLiteral("cannot pack %1: %2")
                         .arg(picture, QString::fromLocal8Bit(zip_strerror(archive))),
                     kLocation);
        zip_source_free(source);
        return false;
    }
    // JPEG data is compressed already: deflating twenty pictures again saved 2 to 7 % of the
    // archive and took twelve to fifteen times as long as storing them.
    zip_set_file_compression(archive, zip_uint64_t(index), ZIP_CM_STORE, 0);
    return true;
}

} // namespace

ZipResult CreateZIP(const QString& folder, const QStringList& pictures, Log& log) {
    const QString archivePath = QDir(folder).filePath(QLatin1String(kImagesZip));
    if (QFileInfo::exists(archivePath) && !QFile::remove(archivePath)) {
        log.LogError(-1, QStringLiteral("cannot delete the old %1").arg(archivePath), kLocation);
        return kZipError;
    }
    // No picture also when the folder could not be made: that is what the operator must hear.
    if (pictures.isEmpty()) {
        log.LogError(-1, QStringLiteral("no picture to pack into %1").arg(archivePath), kLocation);
        return kZipNothingToPack;
    }
    if (!QFileInfo(folder).isDir()) {
        log.LogError(-1, QStringLiteral("the folder %1 does not exist").arg(folder), kLocation);
        return kZipError;
    }
    int openError = 0;
    const QByteArray local = QFile::encodeName(archivePath);
    zip_t* archive = zip_open(local.constData(), ZIP_CREATE | ZIP_EXCL, &openError);
    if (!archive) {
        log.LogError(
            openError,
            QStringLiteral("cannot create %1: %2").arg(archivePath, OpenErrorText(openError)),
            kLocation);
        return kZipFailed;
    }
    for (const QString& picture : pictures) {
        if (!AddPicture(archive, picture, log)) {
            zip_discard(archive);
            return kZipFailed;
        }
    }
    // The library writes a temporary beside the archive and renames it only when every byte
    // is written, so a full disk leaves no half archive behind.
    if (zip_close(archive) != 0) {
        log.LogError(1,
                     QStringLiteral("cannot write %1: %2")
                         .arg(archivePath, QString::fromLocal8Bit(zip_strerror(archive))),
                     kLocation);
        zip_discard(archive);
        QFile::remove(archivePath);
        return kZipFailed;
    }
    return kZipComplete;
}

} // namespace torvelle
