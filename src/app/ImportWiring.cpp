#include "app/ImportWiring.h"

#include "acquisition/CreateDicomImage.h"
#include "acquisition/OpenFiles.h"
#include "app/MainForm.h"
#include "app/ViewerWiring.h"
#include "app/Workstation.h"
#include "database/ImageRecords.h"
#include "dicomnet/DicomFiles.h"
#include "dicomnet/UidGenerator.h"
#include "study/SaveCurrentImage.h"

#include <QAction>
#include <QApplication>
#include <QDateTime>
#include <QDir>
#include <QFile>
#include <QFileDialog>
#include <QMessageBox>
#include <QPushButton>
#include <QTimer>
#include <cerrno>
#include <cstring>
#include <fcntl.h>
#include <sys/stat.h>

namespace torvelle {

namespace {

const QString kImportTiffLocation = QStringLiteral("Main ImportTIFF");
const QString kImportDicomLocation = QStringLiteral("MainForm ImportDicom");

// The wait cursor for the length of one import, restored however the import ends.
struct WaitCursor {
    WaitCursor() { QApplication::setOverrideCursor(Qt::WaitCursor); }
    ~WaitCursor() { QApplication::restoreOverrideCursor(); }
};

void ProcessEvents() {
    QCoreApplication::processEvents();
}

bool HasPart10Header(const QString& path) {
    QFile file(path);
    if (!file.open(QIODevice::ReadOnly) || !file.seek(128))
        return false;
    return file.read(4) == "DICM";
}

} // namespace

ImportWiring::ImportWiring(MainForm& form, Workstation& ws, ViewerWiring& viewer)
    : QObject(&form), form_(form), ws_(ws), viewer_(viewer) {
    const QString dropFile = ws_.settings.rawDropFile.isEmpty()
                                 ? ws_.paths.file(QStringLiteral("newimage.raw"))
                                 : ws_.settings.rawDropFile;
    poll_ =
        std::make_unique<HotFolderPoll>(ws_.paths, dropFile, ws_.messages, ws_.log, makeActions());
    connect(form_.importTimer(), &QTimer::timeout, this, &ImportWiring::Timer1_Timer);
    for (QObject* open : {static_cast<QObject*>(form_.action(QStringLiteral("mnuFileOpen"))),
                          static_cast<QObject*>(form_.button(QStringLiteral("cmdFile_0")))}) {
        if (auto* act = qobject_cast<QAction*>(open)) {
            act->setEnabled(true);
            connect(act, &QAction::triggered, this, &ImportWiring::OpenFiles);
        } else if (auto* btn = qobject_cast<QPushButton*>(open)) {
            btn->setEnabled(true);
            connect(btn, &QPushButton::clicked, this, &ImportWiring::OpenFiles);
        }
    }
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
        DeleteGrannyImage(ws_.paths, ws_.database, ws_.log, ws_.patient.now());
    };
    // An unknown figure deletes nothing: only a known shortage justifies removing an image.
    actions.availableBytes = [this] {
        return ws_.freeSpace->availableBytes().value_or(HotFolderPoll::kFreeSpaceFloor);
    };
    actions.setStatusText = [this](const QString& text) { form_.setStatusText(text); };
    actions.processEvents = ProcessEvents;
    return actions;
}

void ImportWiring::startPolling() {
    enabled_ = true;
    form_.importTimer()->start();
}

void ImportWiring::setPollingEnabled(bool enabled) {
    if (stoppedForGood_)
        return;
    enabled_ = enabled;
    if (enabled)
        form_.importTimer()->start();
    else
        form_.importTimer()->stop();
}

void ImportWiring::stopPollingForGood() {
    setPollingEnabled(false);
    stoppedForGood_ = true;
}

void ImportWiring::Timer1_Timer() {
    form_.importTimer()->stop();
    poll_->Poll();
    // Recording or the shutdown may have switched the poll off while it ran.
    if (enabled_)
        form_.importTimer()->start();
}

namespace {

// The retention rules go by the stored file's time; a moved file keeps the time it was given
// wherever it came from (a copy from a stick keeps its original time), so it is set to the
// moment of storing, as a written file has.
void MarkStoredNow(const QString& path, Log& log) {
    // By path, not through an opened file: a read-only file of its owner takes the time too.
    if (utimensat(AT_FDCWD, QFile::encodeName(path).constData(), nullptr, 0) != 0) {
        const int number = errno;
        log.LogError(number,
                     QStringLiteral("Cannot set the time of the stored file %1: %2")
                         .arg(path, QString::fromLocal8Bit(std::strerror(number))),
                     kImportDicomLocation);
    }
}

} // namespace

QString ImportWiring::storeFileName(const QString& uid) const {
    return QDir(ws_.paths.dcmImg()).filePath(uid + QStringLiteral(".dcm"));
}

void ImportWiring::finishPendingMove() {
    if (!ws_.pending.source.isEmpty() && !ws_.pending.target.isEmpty())
        MoveFile(ws_.pending.source, ws_.pending.target, ws_.pending, ws_.log);
}

QString ImportWiring::ImportTIFF(const QString& path, bool quiet) {
    Log discarding = Log::Discarding();
    Log& log = quiet ? discarding : ws_.log;
    const QDateTime now = ws_.patient.now();
    const UidGenerator uids(ws_.settings.uidRoot);
    if (ws_.patient.CurrentStudyUID.isEmpty()) {
        ws_.patient.CurrentStudyUID = uids.newUid();
        ws_.patient.CurrentStudyDate = now.toString(QStringLiteral("yyyyMMdd"));
        ws_.patient.CurrentStudyTime = now.toString(QStringLiteral("HHmmss"));
    }
    WaitCursor wait;
    ws_.patient.ReadCurrentPatient();
    PatientInfo patient = ws_.patient.CurrentPatient;
    patient.institutionName = ws_.settings.institution;
    ImageCreationContext context;
    context.studyDate = ws_.patient.CurrentStudyDate;
    context.studyTime = ws_.patient.CurrentStudyTime;
    context.pixelPitch = ws_.settings.pixelPitch;
    context.captureFrameRate = captureFrameRate();
    std::unique_ptr<DicomImage> image =
        CreateDicomImage(path, 1, 1, ws_.patient.CurrentStudyUID, uids.newUid(),
                         now.toString(QStringLiteral("yyyyMMdd")),
                         now.toString(QStringLiteral("HHmmss")), patient, context, uids, log);
    if (!image)
        return {};
    const QString uid = image->sopInstanceUid();
    const QString stored = storeFileName(uid);
    DicomError error;
    if (!WriteDicomFile(*image, stored, TransferSyntaxForCreatedImage(*image), error)) {
        log.LogError(error.number, error.description, kImportTiffLocation);
        return {};
    }
    image.reset();
    ws_.pending.source = viewer_.study().SaveCurrentImage(ws_.paths.exportDir());
    if (!viewer_.study().CreateThumbnailImage(stored))
        ws_.log.LogError(-1, QStringLiteral("Cannot show the stored image %1").arg(stored),
                         kImportTiffLocation);
    AddImages2Database(ws_.patient, uid);
    finishPendingMove();
    return uid;
}

DicomImport ImportWiring::ImportDicom(const QString& path, const QString& fileName, bool quiet) {
    WaitCursor wait;
    DicomError error;
    std::unique_ptr<DicomImage> image = ReadDicomFile(path, error);
    if (!image) {
        ws_.log.LogError(error.number, error.description, kImportDicomLocation);
        return DicomImport::Unreadable;
    }
    // Stored under its UID whatever the dropped file was called: the UID names the thumbnail
    // and the row, and the save of the displayed image replaces <UID>.dcm. A UID that is no UID
    // (a path, nothing) or one stored already gets a new one.
    QString target = storeFileName(image->sopInstanceUid().trimmed());
    const bool newUid = !IsSafeUid(image->sopInstanceUid().trimmed()) || QFileInfo::exists(target);
    if (newUid) {
        image->setSopInstanceUid(UidGenerator(ws_.settings.uidRoot).newUid());
        target = storeFileName(image->sopInstanceUid());
    }
    const bool moveAsItIs = !newUid && !QFileInfo::exists(target) && HasPart10Header(path);
    if (moveAsItIs ? !QFile::rename(path, target)
                   : !WriteDicomFile(*image, target, QString(), error)) {
        if (!quiet)
            ws_.log.LogError(error.number,
                             error.description.isEmpty()
                                 ? QStringLiteral("Cannot store %1 as %2").arg(path, target)
                                 : error.description,
                             kImportDicomLocation);
        return DicomImport::Failed;
    }
    if (!moveAsItIs)
        QFile::remove(path);
    else
        MarkStoredNow(target, ws_.log);
    const QString uid = image->sopInstanceUid().trimmed();
    image.reset();
    ProcessEvents();
    // The thumbnail is made anew from this file, never taken from an earlier image.
    QFile::remove(QDir(ws_.paths.dcmImg()).filePath(uid + QStringLiteral(".jpg")));
    ws_.pending.source = viewer_.study().SaveCurrentImage(ws_.paths.exportDir());
    if (!viewer_.study().CreateThumbnailImage(target))
        ws_.log.LogError(-1, QStringLiteral("Cannot show the stored image %1").arg(target),
                         kImportDicomLocation);
    AddImages2Database(ws_.patient, uid);
    finishPendingMove();
    return DicomImport::Stored;
}

void ImportWiring::OpenFiles() {
    const QStringList chosen =
        QFileDialog::getOpenFileNames(&form_, QString(), ws_.paths.root(),
                                      QStringLiteral("DICOM Image (*.dcm);;Varian RAW (*.raw)"));
    if (chosen.isEmpty())
        return;
    form_.setStatusText(QStringLiteral("Loading Image(s) please wait ..."));
    {
        WaitCursor wait;
        ProcessEvents();
        DisplayImage(chosen, ws_.paths.scans(), ws_.log, ProcessEvents);
    }
    form_.setStatusText(LoadedImagesText(int(chosen.size())));
}

} // namespace torvelle
