#include "study/StudyService.h"

#include "core/AppPaths.h"
#include "core/JobRunner.h"
#include "core/Log.h"
#include "core/MoveFile.h"
#include "database/ImageRecords.h"
#include "database/PatientSession.h"
#include "dicomnet/DicomFiles.h"
#include "dicomnet/UidGenerator.h"
#include "study/SaveCurrentImage.h"
#include "study/StudyController.h"

#include <QDateTime>
#include <QDir>
#include <QFile>
#include <QFileInfo>
#include <cerrno>
#include <cstring>
#include <fcntl.h>
#include <sys/stat.h>

namespace torvelle {

namespace {

bool HasPart10Header(const QString& path) {
    QFile file(path);
    if (!file.open(QIODevice::ReadOnly) || !file.seek(128))
        return false;
    return file.read(4) == "DICM";
}

// The retention rules go by the stored file's time; a moved file keeps the time it was given
// wherever it came from (a copy from a stick keeps its original time), so it is set to the
// moment of storing, as a written file has.
void MarkStoredNow(const QString& path, Log& log, const QString& location) {
    // By path, not through an opened file: a read-only file of its owner takes the time too.
    if (utimensat(AT_FDCWD, QFile::encodeName(path).constData(), nullptr, 0) != 0) {
        const int number = errno;
        log.LogError(number,
                     QStringLiteral("Cannot set the time of the stored file %1: %2")
                         .arg(path, QString::fromLocal8Bit(std::strerror(number))),
                     location);
    }
}

QString StoredPathIn(const QString& dcmImg, const QString& uid) {
    return QDir(dcmImg).filePath(uid + QStringLiteral(".dcm"));
}

// The making and storing of a new image, on the job runner.
struct StoredNewImage {
    QString uid;
    QString path;
};

StoredNewImage MakeAndStore(const StudyService::ImageMaker& make, const QString& dcmImg, Log& log,
                            const QString& location) {
    NewImage made = make(log);
    if (!made.image)
        return {};
    const QString uid = made.image->sopInstanceUid();
    const QString path = StoredPathIn(dcmImg, uid);
    DicomError error;
    if (!WriteDicomFile(*made.image, path, made.transferSyntax, error)) {
        log.LogError(error.number, error.description, location);
        return {};
    }
    return {uid, path};
}

// A dropped DICOM file stored, on the job runner.
struct StoredDicomFile {
    DicomFileResult result = DicomFileResult::Failed;
    DicomError error;
    QString uid;
    QString path;
};

StoredDicomFile StoreDicomFile(const QString& source, const QString& dcmImg, const QString& uidRoot,
                               Log& log, const QString& location) {
    StoredDicomFile stored;
    std::unique_ptr<DicomImage> image = ReadDicomFile(source, stored.error);
    if (!image) {
        stored.result = DicomFileResult::Unreadable;
        return stored;
    }
    // Stored under its UID whatever the dropped file was called: the UID names the thumbnail
    // and the row, and the save of the displayed image replaces <UID>.dcm. A UID that is no UID
    // (a path, nothing) or one stored already gets a new one.
    QString target = StoredPathIn(dcmImg, image->sopInstanceUid().trimmed());
    const bool newUid = !IsSafeUid(image->sopInstanceUid().trimmed()) || QFileInfo::exists(target);
    if (newUid) {
        image->setSopInstanceUid(UidGenerator(uidRoot).newUid());
        target = StoredPathIn(dcmImg, image->sopInstanceUid());
    }
    const bool moveAsItIs = !newUid && !QFileInfo::exists(target) && HasPart10Header(source);
    if (moveAsItIs ? !QFile::rename(source, target)
                   : !WriteDicomFile(*image, target, QString(), stored.error)) {
        if (stored.error.description.isEmpty())
            stored.error.description = QStringLiteral("Cannot store %1 as %2").arg(source, target);
        return stored;
    }
    if (!moveAsItIs)
        QFile::remove(source);
    else
        MarkStoredNow(target, log, location);
    stored.uid = image->sopInstanceUid().trimmed();
    stored.path = target;
    // The thumbnail is made anew from this file, never taken from an earlier image.
    QFile::remove(QDir(dcmImg).filePath(stored.uid + QStringLiteral(".jpg")));
    stored.result = DicomFileResult::Stored;
    return stored;
}

} // namespace

StudyService::StudyService(PatientSession& patient, StudyController& study, JobRunner& runner,
                           const AppPaths& paths, PendingPaths& pending, Log& log)
    : patient_(patient), study_(study), runner_(runner), paths_(paths), pending_(pending),
      log_(log) {}

QString StudyService::storedPath(const QString& uid) const {
    return StoredPathIn(paths_.dcmImg(), uid);
}

StudyRef StudyService::TakeOrStartStudy(const UidGenerator& uids) {
    if (patient_.CurrentStudyUID.isEmpty()) {
        const QDateTime now = patient_.now();
        patient_.CurrentStudyUID = uids.newUid();
        patient_.CurrentStudyDate = now.toString(QStringLiteral("yyyyMMdd"));
        patient_.CurrentStudyTime = now.toString(QStringLiteral("HHmmss"));
    }
    return {patient_.CurrentStudyUID, patient_.CurrentStudyDate, patient_.CurrentStudyTime,
            patient_.CurrentStudyOrder()};
}

QString StudyService::AddNewImage(ImageMaker make, Log& log, const QString& location) {
    JobRunner::BusyScope busy(runner_);
    const StoredNewImage stored = runner_.await(
        [make = std::move(make), dcmImg = paths_.dcmImg(), &log, location](const CancelToken&) {
            return MakeAndStore(make, dcmImg, log, location);
        });
    if (stored.uid.isEmpty())
        return {};
    AddStoredImage(stored.path, stored.uid, location);
    return stored.uid;
}

DicomFileResult StudyService::AddDicomFile(const QString& path, const QString& uidRoot, bool quiet,
                                           const QString& location) {
    JobRunner::BusyScope busy(runner_);
    Log& log = log_;
    const StoredDicomFile stored = runner_.await(
        [path, dcmImg = paths_.dcmImg(), uidRoot, &log, location](const CancelToken&) {
            return StoreDicomFile(path, dcmImg, uidRoot, log, location);
        });
    switch (stored.result) {
    case DicomFileResult::Unreadable:
        log_.LogError(stored.error.number, stored.error.description, location);
        return stored.result;
    case DicomFileResult::Failed:
        if (!quiet)
            log_.LogError(stored.error.number, stored.error.description, location);
        return stored.result;
    case DicomFileResult::Stored:
        AddStoredImage(stored.path, stored.uid, location);
        return stored.result;
    }
    return stored.result;
}

void StudyService::AddStoredImage(const QString& storedPath, const QString& uid,
                                  const QString& location) {
    pending_.source = study_.SaveCurrentImage(paths_.exportDir());
    if (!study_.CreateThumbnailImage(storedPath))
        log_.LogError(-1, QStringLiteral("Cannot show the stored image %1").arg(storedPath),
                      location);
    AddImages2Database(patient_, uid);
    finishPendingMove();
}

void StudyService::finishPendingMove() {
    if (!pending_.source.isEmpty() && !pending_.target.isEmpty())
        MoveFile(pending_.source, pending_.target, pending_, log_);
}

} // namespace torvelle
