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
#include "study/StudyService.h"

#include <QDateTime>
#include <QFileDialog>

namespace torvelle {

namespace {

const QString kImportTiffLocation = QStringLiteral("Main ImportTIFF");
const QString kImportDicomLocation = QStringLiteral("MainForm ImportDicom");

} // namespace

PictureImportSettings PictureImportSettingsOf(const Settings& settings) {
    return {settings.uidRoot, settings.institution, settings.pixelPitch};
}

ImportWiring::ImportWiring(MainForm& form, Workstation& ws, StudyService& study, JobRunner& runner,
                           std::function<double()> frameRate)
    : form_(form), ws_(ws), study_(study), runner_(runner), frameRate_(std::move(frameRate)) {
    const QString dropFile = ws_.settings.rawDropFile.isEmpty()
                                 ? ws_.paths.file(QStringLiteral("newimage.raw"))
                                 : ws_.settings.rawDropFile;
    hotFolder_ = std::make_unique<HotFolderPoll>(ws_.paths, dropFile, ws_.messages, ws_.log,
                                                 runner_, makeActions());
    importPoll_ = std::make_unique<ImportPoll>(*hotFolder_, runner_);
    LoadTitleTexts(ws_.language, {{"StatusKeptUnarchived", &keptUnarchivedText_}});
}

ImportWiring::~ImportWiring() = default;

HotFolderActions ImportWiring::makeActions() {
    HotFolderActions actions;
    actions.importPicture = [this](const QString& path, bool quiet) {
        return ImportTIFF(path, quiet);
    };
    actions.importDicom = [this](const QString& path, const QString& name, bool quiet) {
        return ImportDicom(path, name, quiet);
    };
    actions.deleteOldestImage = [this] {
        const RetentionResult result = DeleteGrannyImage(
            ws_.paths, ws_.database, ws_.log, ws_.patient.now(), ws_.settings.keepUnarchived);
        // The disk runs short and only images not yet archived are left to delete: the
        // operator must know why nothing makes room.
        if (result.deletedPath.isEmpty() && result.keptUnarchived > 0)
            form_.setStatusText(keptUnarchivedText_.arg(result.keptUnarchived));
    };
    // An unknown figure deletes nothing: only a known shortage justifies removing an image.
    actions.availableBytes = [this] {
        return ws_.freeSpace->availableBytes().value_or(HotFolderPoll::kFreeSpaceFloor);
    };
    actions.setStatusText = [this](const QString& text) { form_.setStatusText(text); };
    return actions;
}

QString ImportWiring::ImportTIFF(const QString& path, bool quiet) {
    Log discarding = Log::Discarding();
    Log& log = quiet ? discarding : ws_.log;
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
    context.captureFrameRate = frameRate_ ? frameRate_() : 25.0;
    const QDateTime now = ws_.patient.now();
    const QString seriesDate = now.toString(QStringLiteral("yyyyMMdd"));
    const QString seriesTime = now.toString(QStringLiteral("HHmmss"));
    auto make = [=](Log& jobLog) {
        std::unique_ptr<DicomImage> image =
            CreateDicomImage(path, 1, 1, study.uid, uids.newUid(), seriesDate, seriesTime, patient,
                             context, uids, jobLog);
        QString syntax = image ? TransferSyntaxForCreatedImage(*image) : QString();
        return NewImage{std::move(image), std::move(syntax)};
    };
    const QString uid = study_.AddNewImage(make, log, kImportTiffLocation);
    if (!uid.isEmpty())
        emit pictureStored(path, uid);
    return uid;
}

DicomImport ImportWiring::ImportDicom(const QString& path, const QString&, bool quiet) {
    switch (study_.AddDicomFile(path, ws_.settings.uidRoot, quiet, kImportDicomLocation)) {
    case DicomFileResult::Stored:
        return DicomImport::Stored;
    case DicomFileResult::Unreadable:
        return DicomImport::Unreadable;
    case DicomFileResult::Failed:
        break;
    }
    return DicomImport::Failed;
}

void ImportWiring::OpenFiles() {
    const QStringList chosen =
        QFileDialog::getOpenFileNames(&form_, QString(), ws_.paths.root(),
                                      QStringLiteral("DICOM Image (*.dcm);;Varian RAW (*.raw)"));
    if (chosen.isEmpty())
        return;
    form_.setStatusText(QStringLiteral("Loading Image(s) please wait ..."));
    Log& log = ws_.log;
    runner_.await([chosen, scans = ws_.paths.scans(), &log](const CancelToken&) {
        return DisplayImage(chosen, scans, log);
    });
    form_.setStatusText(LoadedImagesText(int(chosen.size())));
}

} // namespace torvelle
