#include "study/StudyService.h"

#include "core/AppPaths.h"
#include "core/AtomicFile.h"
#include "core/AuditTrail.h"
#include "core/JobRunner.h"
#include "core/Log.h"
#include "core/MoveFile.h"
#include "core/Settings.h"
#include "database/DateText.h"
#include "database/ImageRecords.h"
#include "database/PatientDatabase.h"
#include "database/PatientSession.h"
#include "database/RecordRepair.h"
#include "database/Statements.h"
#include "dicomnet/DicomFiles.h"
#include "dicomnet/UidGenerator.h"
#include "study/SaveCurrentImage.h"
#include "study/ShowImagePatientData.h"
#include "study/StoreReconciliation.h"
#include "study/StudyController.h"
#include "study/ThumbnailFile.h"

#include <QDateTime>
#include <QDir>
#include <QFile>
#include <QFileInfo>
#include <cerrno>
#include <cstring>
#include <fcntl.h>
#include <sys/stat.h>
#include <unistd.h>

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
    // By path, not through an opened file: a read-only file of its owner takes the time too. A
    // link is never followed: only a file of the store itself is touched.
    if (utimensat(AT_FDCWD, QFile::encodeName(path).constData(), nullptr, AT_SYMLINK_NOFOLLOW) !=
        0) {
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

// About how many bytes the stored file of image takes: its pixels as the header describes them,
// or the source file's size when that is larger (a movie's stream).
qint64 StoredBytesOf(const DicomImage& image, qint64 sourceBytes) {
    const qint64 samples = qMax(1, image.text(tags::SamplesPerPixel).toInt());
    const qint64 bytesPerSample = qMax(1, (image.text(tags::BitsAllocated).toInt() + 7) / 8);
    const qint64 pixels = qint64(image.rows()) * image.columns() * qMax(1, image.frameCount());
    return qMax(pixels * samples * bytesPerSample, sourceBytes) + 64 * 1024;
}

// A write into the store failed. When the store can take a file of that size now (space
// reserved for it, then given back), the failure lies in the image and will come again: a
// lasting one. Otherwise the store is full, gone or read-only for now: a passing one. (Where the
// writer gives its failure a reason, that reason decides instead.)
StoreFailure FailureOfWrite(const QString& dcmImg, qint64 bytes) {
    const QByteArray probe = QFile::encodeName(
        QDir(dcmImg).filePath(QStringLiteral(".space-probe-%1.part").arg(::getpid())));
    const int fd = ::open(probe.constData(), O_WRONLY | O_CREAT | O_EXCL | O_NOFOLLOW, 0600);
    if (fd < 0)
        return StoreFailure::Passing;
    const bool room = ::posix_fallocate(fd, 0, bytes) == 0;
    ::close(fd);
    ::unlink(probe.constData());
    return room ? StoreFailure::Lasting : StoreFailure::Passing;
}

// A source that cannot be opened now may be read later (locked, gone, no permission yet); one
// that opens but does not read as an image never will.
bool CanOpenNow(const QString& path) {
    QFile file(path);
    return file.open(QIODevice::ReadOnly);
}

// A dropped DICOM file the reader refused. One that opens but does not read will never read as
// it is; one that cannot be opened now may later. (Where the reader gives its failure a reason,
// lasting or passing, that reason decides instead.)
DicomFileResult ResultOfUnreadable(const QString& source, const DicomError& error) {
    if (error.reason != DicomFailure::None)
        return error.lasting() ? DicomFileResult::Unreadable : DicomFileResult::Failed;
    return CanOpenNow(source) ? DicomFileResult::Unreadable : DicomFileResult::Failed;
}

// A failed write: the writer's reason where it gives one, else what the store can take now.
StoreFailure FailureOfWrite(const DicomError& error, const QString& dcmImg, qint64 bytes) {
    if (error.reason != DicomFailure::None)
        return error.lasting() ? StoreFailure::Lasting : StoreFailure::Passing;
    return FailureOfWrite(dcmImg, bytes);
}

} // namespace

StoreFailure StoreFailureOf(const DicomError& error) {
    if (error.reason == DicomFailure::None)
        return StoreFailure::NotMade;
    return error.lasting() ? StoreFailure::Lasting : StoreFailure::Passing;
}

namespace {

// The making and storing of a new image, on the job runner.
struct StoredNewImage {
    QString uid;
    QString path;
    StoreFailure failure = StoreFailure::None;
};

StoredNewImage MakeAndStore(const StudyService::ImageMaker& make, const QString& dcmImg, Log& log,
                            const QString& location, const SourceHandover& source,
                            const std::function<void(const char*)>& step) {
    NewImage made = make(log);
    if (!made.image)
        return {{}, {}, made.whyNot == StoreFailure::None ? StoreFailure::NotMade : made.whyNot};
    const QString uid = made.image->sopInstanceUid();
    if (step)
        step("made");
    const QString path = StoredPathIn(dcmImg, uid);
    const QString claimed = source.take ? source.take(uid) : QString();
    DicomError error;
    if (!WriteDicomFile(*made.image, path, made.transferSyntax, error)) {
        log.LogError(error.number, error.description, location);
        if (source.giveBack)
            source.giveBack();
        const qint64 sourceBytes = claimed.isEmpty() ? 0 : QFileInfo(claimed).size();
        return {{}, {}, FailureOfWrite(error, dcmImg, StoredBytesOf(*made.image, sourceBytes))};
    }
    if (step)
        step("stored");
    return {uid, path, StoreFailure::None};
}

// A dropped DICOM file stored, on the job runner.
struct StoredDicomFile {
    DicomFileResult result = DicomFileResult::Failed;
    DicomError error;
    QString uid;
    QString path;
    QString studyUid;
    int seriesNumber = 0;
    int instanceNumber = 0;
    bool generatedId = false;
    // Whose image it is, and its row as its own data describe it.
    QString patientId;
    PatientNameParts name;
    RecoveredImage record;
};

StoredDicomFile StoreDicomFile(const QString& source, const QString& dcmImg, const QString& uidRoot,
                               Log& log, const QString& location, const SourceHandover& handover,
                               const ReconcileOptions& options, const ObjectKindNames& names,
                               const std::function<void(const char*)>& step) {
    StoredDicomFile stored;
    std::unique_ptr<DicomImage> image = ReadDicomFile(source, stored.error);
    // Compressed pixels are only known to fit their header once decoded: a file whose first
    // frame cannot be decoded would be stored and recorded as an image nobody can look at. A
    // valid object in a layout the viewer does not show is not damaged: it is stored, and its
    // thumbnail names its kind and the log the reason.
    if (image && image->hasPixels() && !image->decodeFrame(0, &stored.error) &&
        stored.error.reason != DicomFailure::Unsupported)
        image.reset();
    if (!image) {
        stored.result = ResultOfUnreadable(source, stored.error);
        return stored;
    }
    if (step)
        step("made");
    // Stored under its UID whatever the dropped file was called: the UID names the thumbnail
    // and the row, and the save of the displayed image replaces <UID>.dcm. A UID that is no UID
    // (a path, nothing) or one stored already gets a new one.
    QString target = StoredPathIn(dcmImg, image->sopInstanceUid().trimmed());
    const bool newUid = !IsSafeUid(image->sopInstanceUid().trimmed()) || QFileInfo::exists(target);
    if (newUid) {
        image->setSopInstanceUid(UidGenerator(uidRoot).newUid());
        target = StoredPathIn(dcmImg, image->sopInstanceUid());
    }
    const QString uid = image->sopInstanceUid().trimmed();
    // A link is never moved into the store (it would point outside it): its content is written.
    const bool moveAsItIs = !newUid && !QFileInfo::exists(target) &&
                            !QFileInfo(source).isSymLink() && HasPart10Header(source);
    const QString claimed = handover.take ? handover.take(uid) : QString();
    const QString from = claimed.isEmpty() ? source : claimed;
    // One rename: the claim is gone and the stored file there in the same step. A source that
    // cannot be renamed (on another file system, or not to be changed) is written instead, which
    // is as complete or absent as the rename.
    bool moved = moveAsItIs && RenameIfFree(from, target);
    if (moved)
        MarkStoredNow(target, log, location);
    if (!moved && !WriteDicomFile(*image, target, QString(), stored.error)) {
        if (stored.error.description.isEmpty())
            stored.error.description = QStringLiteral("Cannot store %1 as %2").arg(source, target);
        if (handover.giveBack)
            handover.giveBack();
        stored.result =
            FailureOfWrite(stored.error, dcmImg, StoredBytesOf(*image, QFileInfo(source).size())) ==
                    StoreFailure::Lasting
                ? DicomFileResult::Unwritable
                : DicomFileResult::Failed;
        return stored;
    }
    if (step)
        step("stored");
    stored.uid = uid;
    stored.path = target;
    stored.studyUid = image->studyInstanceUid().trimmed();
    stored.seriesNumber = image->text(tags::SeriesNumber).trimmed().toInt();
    stored.instanceNumber = image->text(tags::InstanceNumber).trimmed().toInt();
    stored.patientId = image->patientId().trimmed();
    stored.name = SplitPatientName(image->patientName());
    // An image without Patient ID is recorded under the ID made from its patient, so that the
    // search finds it (the stored file stays as it came).
    if (stored.patientId.isEmpty()) {
        stored.patientId = PatientIdOf(*image);
        stored.generatedId = true;
        image->setText(tags::PatientId, stored.patientId);
    }
    stored.record = RecordOfStoredImage(*image, QFileInfo(target), options);
    // The thumbnail is made anew from this file, never taken from an earlier image; here, as the
    // image of another patient never reaches the strip, which would make it otherwise.
    const QString thumbnail = QDir(dcmImg).filePath(uid + QStringLiteral(".jpg"));
    QFile::remove(thumbnail);
    QString thumbnailError;
    if (!WriteThumbnailFile(*image, thumbnail, names, log, &thumbnailError))
        log.LogError(-1, thumbnailError, location);
    stored.result = DicomFileResult::Stored;
    return stored;
}

// The highest series and instance numbers among the files of study, on the job runner.
struct HighestNumbers {
    int series = 0;
    int instance = 0;
};

HighestNumbers HighestNumbersIn(const QStringList& files, const QString& studyUid) {
    HighestNumbers highest;
    for (const QString& path : files) {
        DicomError error;
        const std::unique_ptr<DicomImage> image = ReadDicomFile(path, error);
        if (!image || image->studyInstanceUid().trimmed() != studyUid)
            continue;
        highest.series = qMax(highest.series, image->text(tags::SeriesNumber).trimmed().toInt());
        highest.instance =
            qMax(highest.instance, image->text(tags::InstanceNumber).trimmed().toInt());
    }
    return highest;
}

} // namespace

StudyService::StudyService(PatientSession& patient, StudyController& study, StoreKeeper& keeper,
                           JobRunner& runner, const AppPaths& paths, PendingPaths& pending,
                           Log& log, AuditTrail& audit,
                           std::function<void(const char*)> stepObserver)
    : patient_(patient), study_(study), runner_(runner), paths_(paths), pending_(pending),
      log_(log), audit_(audit), keeper_(keeper),
      observer_(std::make_shared<const std::function<void(const char*)>>(std::move(stepObserver))) {
}

void StudyService::step(const char* name) const {
    if (*observer_)
        (*observer_)(name);
}

QString StudyService::storedPath(const QString& uid) const {
    return StoredPathIn(paths_.dcmImg(), uid);
}

StudyRef StudyService::TakeOrStartStudy(const UidGenerator& uids) {
    if (patient_.CurrentStudyUID.isEmpty()) {
        const QDateTime now = patient_.now();
        patient_.CurrentStudyUID = uids.newUid();
        patient_.CurrentStudyDate = now.toString(QStringLiteral("yyyyMMdd"));
        patient_.CurrentStudyTime = now.toString(QStringLiteral("HHmmss"));
        // A study started here has no images anywhere yet.
        highest_.insert(patient_.CurrentStudyUID, {});
    }
    return {patient_.CurrentStudyUID, patient_.CurrentStudyDate, patient_.CurrentStudyTime,
            patient_.CurrentStudyOrder()};
}

int StudyService::NextSeriesNumber(const StudyRef& study, const QString& patientId) {
    return highestNumbersOf(study, patientId).series + 1;
}

int StudyService::NextInstanceNumber(const StudyRef& study, const QString& patientId) {
    return highestNumbersOf(study, patientId).instance + 1;
}

StudyService::StudyNumbers StudyService::highestNumbersOf(const StudyRef& study,
                                                          const QString& patientId) {
    if (const auto known = highest_.constFind(study.uid); known != highest_.cend())
        return *known;
    const QString location = QStringLiteral("Main ImportTIFF");
    QStringList files;
    PatientDatabase& db = patient_.database();
    // A database known to take no rows may be locked too: it is not asked (and waited for).
    const bool ask = keeper_.databaseWritable();
    if (ask && db.EnsureOpen(location)) {
        const QDate day = QDate::fromString(study.date, QStringLiteral("yyyyMMdd"));
        const std::optional<QStringList> uids =
            ImageUidsOfPatient(db, patientId.isEmpty() ? QStringLiteral("0001") : patientId,
                               day.isValid() ? std::optional<QDate>(day) : std::nullopt, location);
        db.close();
        for (const QString& uid : uids.value_or(QStringList()))
            if (IsSafeUid(uid))
                files.append(storedPath(uid));
    }
    // The strip's images count too: one whose row could not be written is in the study all the
    // same.
    const StudyStrip& strip = study_.strip();
    for (int n = 1; n <= strip.thumbnailCount(); ++n)
        if (strip.isSlot(n) && !strip.slot(n).filePath.isEmpty() &&
            !files.contains(strip.slot(n).filePath))
            files.append(strip.slot(n).filePath);
    const HighestNumbers found = runner_.await(
        [files, uid = study.uid](const CancelToken&) { return HighestNumbersIn(files, uid); });
    const StudyNumbers highest{found.series, found.instance};
    highest_.insert(study.uid, highest);
    return highest;
}

void StudyService::NoteSeriesNumber(const QString& studyUid, int seriesNumber) {
    auto it = highest_.find(studyUid);
    if (!studyUid.isEmpty() && it != highest_.end())
        it->series = qMax(it->series, seriesNumber);
}

void StudyService::NoteInstanceNumber(const QString& studyUid, int instanceNumber) {
    auto it = highest_.find(studyUid);
    if (!studyUid.isEmpty() && it != highest_.end())
        it->instance = qMax(it->instance, instanceNumber);
}

QString StudyService::AddNewImage(ImageMaker make, Log& log, const QString& location) {
    return AddNewImage(std::move(make), log, location, SourceHandover{}).uid;
}

StoredImage StudyService::AddNewImage(ImageMaker make, Log& log, const QString& location,
                                      const SourceHandover& source) {
    JobRunner::BusyScope busy(runner_);
    const StoredNewImage stored =
        runner_.await([make = std::move(make), dcmImg = paths_.dcmImg(), &log, location, source,
                       observer = observer_](const CancelToken&) {
            return MakeAndStore(make, dcmImg, log, location, source, *observer);
        });
    if (stored.uid.isEmpty())
        return {{}, stored.failure};
    AddStoredImage(stored.path, stored.uid, location);
    return {stored.uid, StoreFailure::None};
}

StoredDicom StudyService::AddDicomFile(const QString& path, const QString& uidRoot, Log& problems,
                                       const QString& location, const SourceHandover& source) {
    JobRunner::BusyScope busy(runner_);
    ReconcileOptions options;
    options.uniquePatientId = patient_.settings().uniquePatientId;
    options.today = patient_.now().date();
    options.locale = patient_.dateLocale();
    const StoredDicomFile stored = runner_.await(
        [path, dcmImg = paths_.dcmImg(), uidRoot, &problems, location, source, options,
         names = study_.objectKindNames(), observer = observer_](const CancelToken&) {
            return StoreDicomFile(path, dcmImg, uidRoot, problems, location, source, options, names,
                                  *observer);
        });
    if (stored.result != DicomFileResult::Stored) {
        problems.LogError(stored.error.number, stored.error.description, location);
        return {stored.result, {}};
    }
    NoteSeriesNumber(stored.studyUid, stored.seriesNumber);
    NoteInstanceNumber(stored.studyUid, stored.instanceNumber);
    // A file from elsewhere belongs to its own patient and study: it never changes whose the
    // next grab is. The strip holds the current patient's images, so only one of theirs joins
    // it; its row names its own patient, registered when the database does not know it.
    StoredDicom result{stored.result, stored.uid};
    result.patientId = stored.patientId;
    result.ownerName = stored.name.owner;
    result.patientName = stored.name.patient;
    result.ofCurrentPatient =
        patient_.IsCurrentPatient(stored.patientId, stored.name.owner, stored.name.patient);
    if (result.ofCurrentPatient)
        showInStrip(stored.path, location, false);
    audit_.Record({.action = QStringLiteral("ImageStored"),
                   .patientId = stored.patientId,
                   .instanceUids = {stored.uid},
                   .detail = location});
    if (recordRow([this, &stored, location] { return recordFromImage(stored.record, location); })) {
        step("recorded");
        if (stored.generatedId && generatedIdsLogged_.insert(stored.patientId).second)
            log_.LogError(-1,
                          QStringLiteral("An image of %1 has no patient ID: the patient is "
                                         "recorded under the generated ID %2")
                              .arg(stored.name.owner + QLatin1Char('^') + stored.name.patient,
                                   stored.patientId),
                          QStringLiteral("Mainform AddPatient2Database"));
    }
    if (result.ofCurrentPatient)
        finishPendingMove();
    return result;
}

void StudyService::showInStrip(const QString& storedPath, const QString& location, bool takeStudy) {
    pending_.source = study_.SaveCurrentImage(paths_.exportDir());
    if (!study_.CreateThumbnailImage(storedPath, takeStudy))
        log_.LogError(-1, QStringLiteral("Cannot show the stored image %1").arg(storedPath),
                      location);
    step("shown");
}

bool StudyService::recordRow(const std::function<bool()>& record) {
    // While the database cannot be written the row waits: the keeper records it from the
    // stored file once the database takes rows again, and no attempt holds up the window.
    if (!keeper_.databaseWritable())
        return false;
    const bool recorded = record();
    keeper_.noteRecorded(recorded);
    return recorded;
}

bool StudyService::recordFromImage(const RecoveredImage& record, const QString& location) {
    PatientDatabase& db = patient_.database();
    if (!db.EnsureOpen(location))
        return false;
    const bool recorded =
        RecordRecoveredImages(db, {record}, patient_.settings().uniquePatientId, location)
            .has_value();
    db.close();
    return recorded;
}

bool StudyService::AddStoredImage(const QString& storedPath, const QString& uid,
                                  const QString& location) {
    showInStrip(storedPath, location, true);
    audit_.Record({.action = QStringLiteral("ImageStored"),
                   .patientId = patient_.CurrentPatient.patientId,
                   .instanceUids = {uid},
                   .detail = location});
    const bool recorded = recordRow([this, &uid] { return AddImages2Database(patient_, uid); });
    if (recorded)
        step("recorded");
    finishPendingMove();
    return recorded;
}

void StudyService::finishPendingMove() {
    if (!pending_.source.isEmpty() && !pending_.target.isEmpty())
        MoveFile(pending_.source, pending_.target, pending_, log_);
}

} // namespace torvelle
