#include "app/ImportWiring.h"

#include "acquisition/CreateDicomImage.h"
#include "acquisition/OpenFiles.h"
#include "app/MainForm.h"
#include "app/Workstation.h"
#include "core/JobRunner.h"
#include "core/Texts.h"
#include "database/ImageRecords.h"
#include "dicomnet/DicomImage.h"
#include "dicomnet/UidGenerator.h"
#include "study/StoreReconciliation.h"

#include <QDateTime>
#include <QDir>
#include <QFile>
#include <QFileDialog>
#include <QFileInfo>
#include <QLabel>
#include <QStatusBar>

namespace torvelle {

namespace {

const QString kImportTiffLocation = QStringLiteral("Main ImportTIFF");
const QString kImportDicomLocation = QStringLiteral("MainForm ImportDicom");

// A source that cannot be opened now may be imported later (locked, gone, not yet readable); one
// that opens but gives no image never will, as it is.
bool CanOpenNow(const QString& path) {
    QFile file(path);
    return file.open(QIODevice::ReadOnly);
}

// A failure in the terms of the poll: the maker's or the store's verdict where they give one,
// otherwise the source's readability (a file that opens but gives no image never will).
ImportOutcome OutcomeOf(StoreFailure failure, const QString& source) {
    switch (failure) {
    case StoreFailure::None:
        return ImportOutcome::Stored;
    case StoreFailure::NotMade:
        return CanOpenNow(source) ? ImportOutcome::LastingFailure : ImportOutcome::PassingFailure;
    case StoreFailure::Passing:
        return ImportOutcome::PassingFailure;
    case StoreFailure::Lasting:
        return ImportOutcome::LastingFailure;
    }
    return ImportOutcome::PassingFailure;
}

ImportOutcome OutcomeOf(DicomFileResult result) {
    switch (result) {
    case DicomFileResult::Stored:
        return ImportOutcome::Stored;
    case DicomFileResult::Unreadable:
    case DicomFileResult::Unwritable:
        return ImportOutcome::LastingFailure;
    case DicomFileResult::Failed:
        break;
    }
    return ImportOutcome::PassingFailure;
}

// The poll converts a raw frame of the flat-panel detector into a TIFF in scans and keeps the
// frame in RAW under the TIFF's name until the image is stored.
bool IsConvertedDetectorFrame(const AppPaths& paths, const QString& picture) {
    const QFileInfo info(picture);
    return info.suffix().compare(QLatin1String("tif"), Qt::CaseInsensitive) == 0 &&
           QFileInfo::exists(
               QDir(paths.raw()).filePath(info.completeBaseName() + QStringLiteral(".raw")));
}

SourceHandover HandoverOf(const DroppedFile& file) {
    return {file.claim, file.release};
}

} // namespace

PictureImportSettings PictureImportSettingsOf(const Settings& settings) {
    return {settings.uidRoot, settings.institution, settings.pixelPitch, settings.maxPictureSide};
}

ImportWiring::ImportWiring(MainForm& form, Workstation& ws, StudyService& study,
                           StoreKeeper& keeper, JobRunner& runner,
                           std::function<LiveVideoFormat()> liveVideo,
                           std::function<void(const char*)> stepObserver)
    : form_(form), ws_(ws), study_(study), runner_(runner), liveVideo_(std::move(liveVideo)),
      keeper_(keeper) {
    const QString dropFile = ws_.settings.rawDropFile.isEmpty()
                                 ? ws_.paths.file(QStringLiteral("newimage.raw"))
                                 : ws_.settings.rawDropFile;
    hotFolder_ = std::make_unique<HotFolderPoll>(ws_.paths, dropFile, ws_.messages, ws_.log,
                                                 runner_, *this, std::move(stepObserver));
    importPoll_ = std::make_unique<ImportPoll>(*hotFolder_, runner_);
    LoadTitleTexts(ws_.language, {{"StatusKeptUnarchived", &keptUnarchivedText_},
                                  {"StatusUndeletable", &undeletableText_},
                                  {"StatusOtherPatientStored", &otherPatientText_},
                                  {"StatusPatientImageStored", &patientImageText_},
                                  {"StatusDatabaseNotWritable", &databaseText_},
                                  {"StatusStoreNotWritable", &storeText_},
                                  {"StatusFileSetAside", &setAsideText_},
                                  {"StatusLoadingImages", &loadingText_},
                                  {"StatusImagesLoaded", &loadedText_},
                                  {"StatusImageImported", &importedText_}});
    // Beside the status line, which every import step rewrites: it stays while the cause does.
    storeWarning_ = new QLabel(&form_);
    storeWarning_->setObjectName(QStringLiteral("StatusBar1_Store"));
    storeWarning_->setStyleSheet(QStringLiteral("QLabel { color: #c00000; font-weight: bold; }"));
    form_.statusBar()->addWidget(storeWarning_);
    storeWarning_->hide();
}

ImportWiring::~ImportWiring() = default;

void ImportWiring::deleteOldestImage() {
    const RetentionResult result =
        DeleteGrannyImage(ws_.paths, ws_.database, ws_.log, ws_.patient.now(),
                          ws_.settings.keepUnarchived, &undeletable_);
    AuditDeletions(result, ws_.audit);
    // The disk runs short and images not yet archived are passed over: the operator must know
    // why the space rule leaves them (and, once only they are left, why nothing makes room). A
    // file it cannot delete is told once, when it is found.
    if (!result.undeletable.isEmpty())
        form_.setStatusText(
            undeletableText_.arg(QFileInfo(result.undeletable.constLast()).fileName()));
    else if (result.keptUnarchived > 0)
        form_.setStatusText(keptUnarchivedText_.arg(result.keptUnarchived));
}

qint64 ImportWiring::availableBytes() {
    // An unknown figure deletes nothing: only a known shortage justifies removing an image.
    return ws_.freeSpace->availableBytes().value_or(HotFolderPoll::kFreeSpaceFloor);
}

void ImportWiring::showStatus(const QString& text) {
    form_.setStatusText(text);
}

void ImportWiring::reportSetAside(const QString& fileName, const QString& folder) {
    form_.setStatusText(setAsideText_.arg(fileName, folder));
}

bool ImportWiring::maintainStore() {
    return keeper_.maintain();
}

QString ImportWiring::storePicture(const QString& path, Log& problems, const SourceHandover& source,
                                   StoreFailure& failure) {
    const PictureImportSettings settings = PictureImportSettingsOf(ws_.settings);
    const UidGenerator uids(settings.uidRoot);
    const StudyRef study = study_.TakeOrStartStudy(uids);
    ws_.patient.ReadCurrentPatient();
    PatientInfo patient = ws_.patient.CurrentPatient;
    patient.institutionName = settings.institution;
    ImageCreationContext context;
    context.studyDate = study.date;
    context.studyTime = study.time;
    context.order = study.order;
    context.pixelPitch = settings.pixelPitch;
    const LiveVideoFormat video = liveVideo_ ? liveVideo_() : LiveVideoFormat{};
    context.captureFrameRate = video.frameRate;
    context.captureFormat = video.size;
    context.maxPictureSide = settings.maxPictureSide;
    context.detectorFrame = IsConvertedDetectorFrame(ws_.paths, path);
    context.xrayModality = ws_.settings.modalityHandle;
    if (grabMoments_)
        context.contentDateTime = grabMoments_(path).value_or(QDateTime());
    // Every image is a series of its own, numbered in the order the study's series are made.
    const int series = study_.NextSeriesNumber(study, patient.patientId);
    const int instance = study_.NextInstanceNumber(study, patient.patientId);
    const QDateTime now = ws_.patient.now();
    const QString seriesDate = now.toString(QStringLiteral("yyyyMMdd"));
    const QString seriesTime = now.toString(QStringLiteral("HHmmss"));
    auto make = [=](Log& jobLog) {
        DicomError failure;
        std::unique_ptr<DicomImage> image = CreateDicomImage(
            path, 1, qint16(qBound(1, series, 32767)), study.uid, uids.newUid(), seriesDate,
            seriesTime, patient, context, uids, jobLog, nullptr, &failure);
        if (image)
            image->setText(tags::InstanceNumber, QString::number(instance));
        QString syntax = image ? TransferSyntaxForCreatedImage(*image) : QString();
        return NewImage{std::move(image), std::move(syntax), StoreFailureOf(failure)};
    };
    const StoredImage stored = study_.AddNewImage(make, problems, kImportTiffLocation, source);
    failure = stored.failure;
    if (stored.uid.isEmpty())
        return {};
    study_.NoteSeriesNumber(study.uid, series);
    study_.NoteInstanceNumber(study.uid, instance);
    emit pictureStored(path, stored.uid);
    return stored.uid;
}

QString ImportWiring::ImportTIFF(const QString& path) {
    StoreFailure failure = StoreFailure::None;
    const QString uid = storePicture(path, ws_.log, {}, failure);
    noteStoreResult(!uid.isEmpty(), failure == StoreFailure::Passing);
    return uid;
}

ImportResult ImportWiring::importPicture(const DroppedFile& file, DropKind) {
    Log problems = Log::Collecting();
    StoreFailure failure = StoreFailure::None;
    ImportResult result;
    result.uid = storePicture(file.path, problems, HandoverOf(file), failure);
    result.outcome = result.uid.isEmpty() ? OutcomeOf(failure, file.path) : ImportOutcome::Stored;
    result.problems = problems.collected();
    noteStoreResult(!result.uid.isEmpty(), failure == StoreFailure::Passing);
    return result;
}

ImportResult ImportWiring::importDicom(const DroppedFile& file) {
    Log problems = Log::Collecting();
    const StoredDicom stored = study_.AddDicomFile(file.path, ws_.settings.uidRoot, problems,
                                                   kImportDicomLocation, HandoverOf(file));
    ImportResult result;
    result.outcome = OutcomeOf(stored.result);
    result.uid = stored.uid;
    if (stored.result == DicomFileResult::Stored) {
        // Whose image came in, most of all when it is not the current patient's and so is not
        // in the strip. Queued: the poll clears the status line when its file is done.
        QStringList whose;
        for (const QString& part : {stored.patientId, stored.ownerName, stored.patientName})
            if (!part.trimmed().isEmpty())
                whose.append(part.trimmed());
        const QString text = (stored.ofCurrentPatient ? patientImageText_ : otherPatientText_)
                                 .arg(whose.join(QStringLiteral(", ")));
        QMetaObject::invokeMethod(
            this, [this, text] { form_.setStatusText(text); }, Qt::QueuedConnection);
    }
    result.problems = problems.collected();
    noteStoreResult(stored.result == DicomFileResult::Stored,
                    stored.result == DicomFileResult::Failed && CanOpenNow(file.path));
    // The status line names whose image came in (above); a picture's says it was imported.
    return result;
}

QString ImportWiring::importedText(const QString& sourcePath, int number) const {
    return QString(importedText_).arg(number).arg(QFileInfo(sourcePath).fileName());
}

void ImportWiring::noteStoreResult(bool stored, bool passingFailure) {
    // A file that cannot be stored for a reason of the store (not of the file) means the next
    // grab cannot be stored either: the operator must know until the store takes files again.
    const bool failing = stored ? false : (passingFailure ? true : storeFailing_);
    if (failing == storeFailing_)
        return;
    storeFailing_ = failing;
    showStoreWarning();
}

QString ImportWiring::storeWarning() const {
    if (!keeper_.databaseWritable())
        return databaseText_;
    return storeFailing_ ? storeText_ : QString();
}

void ImportWiring::showStoreWarning() {
    const QString text = storeWarning();
    storeWarning_->setText(text);
    storeWarning_->setVisible(!text.isEmpty());
}

void ImportWiring::OpenFiles() {
    const QStringList chosen =
        QFileDialog::getOpenFileNames(&form_, QString(), ws_.paths.root(),
                                      QStringLiteral("DICOM Image (*.dcm);;Varian RAW (*.raw)"));
    if (chosen.isEmpty())
        return;
    form_.setStatusText(loadingText_);
    Log& log = ws_.log;
    runner_.await([chosen, scans = ws_.paths.scans(), &log](const CancelToken&) {
        return DisplayImage(chosen, scans, log);
    });
    form_.setStatusText(LoadedImagesText(int(chosen.size()), loadedText_));
}

} // namespace torvelle
