// Adding an image to the current study: the one way of every new image, whether it comes from
// the watched folder, the region cut or the worklist.
#pragma once

#include "core/StudyOrder.h"

#include <QHash>
#include <QString>
#include <functional>
#include <memory>
#include <set>

namespace torvelle {

class AuditTrail;

class AppPaths;
class DicomImage;
struct DicomError;
class JobRunner;
class Log;
class PatientSession;
class StoreKeeper;
class StudyController;
class UidGenerator;
struct RecoveredImage;
struct PendingPaths;

// The study new images join: its UID with the date and time it was started (those of the
// image whose study was taken over, when it was).
struct StudyRef {
    QString uid;
    QString date;     // "yyyyMMdd"
    QString time;     // "HHmmss"
    StudyOrder order; // empty unless the study was started from the worklist
};

// Why nothing was stored, as far as the store can tell.
enum class StoreFailure {
    None,
    NotMade, // the maker gave no image: its caller knows why
    Passing, // the store cannot take a file now (no room, not writable): worth another try
    Lasting, // the store takes files, but not this image: it will never be written as it is
};

// What a reader's or writer's failure reason means for the store: lasting (the file will never
// go in as it is), passing (it may later), or NotMade where the reason does not say.
StoreFailure StoreFailureOf(const DicomError& error);

// An image made to be stored, and the transfer syntax to store it in (empty: its own).
struct NewImage {
    std::unique_ptr<DicomImage> image;
    QString transferSyntax;
    // Without an image: Lasting or Passing where the maker knows which (its reader's failure
    // reason tells), NotMade where it does not.
    StoreFailure whyNot = StoreFailure::NotMade;
};

// The source of an image from the watched folder: take(uid), just before the stored file
// appears, claims it for that image and returns the path it lies at from then on (empty: it
// stays where it was); giveBack() undoes that after a failure. Both only rename the source, so
// they may run on the job runner. Empty members: nothing is claimed.
struct SourceHandover {
    std::function<QString(const QString& uid)> take;
    std::function<void()> giveBack;
};

struct StoredImage {
    QString uid; // empty when nothing was stored
    StoreFailure failure = StoreFailure::None;
};

enum class DicomFileResult {
    Stored,     // stored, shown and recorded
    Unreadable, // not a DICOM file that can be read: never stored
    Unwritable, // read, but it cannot be written into the store as it is
    Failed,     // could not be stored now (disk, a file that cannot be read now): another try
};

struct StoredDicom {
    DicomFileResult result = DicomFileResult::Failed;
    QString uid;
    // Whose image it is: the file's own patient, and whether that is the current one (only
    // then is it shown in the strip).
    QString patientId;
    QString ownerName;
    QString patientName;
    bool ofCurrentPatient = false;
};

class StudyService {
public:
    // Rows are recorded only while keeper says the database can be written; their failures go
    // to it. stepObserver is told of every step an import reaches ("made", "stored", "shown",
    // "recorded"), on whichever thread the step runs: for tracing and for the test that ends the
    // process at each step.
    StudyService(PatientSession& patient, StudyController& study, StoreKeeper& keeper,
                 JobRunner& runner, const AppPaths& paths, PendingPaths& pending, Log& log,
                 AuditTrail& audit, std::function<void(const char* step)> stepObserver = {});

    // The current study, or a new one started now when there is none.
    StudyRef TakeOrStartStudy(const UidGenerator& uids);
    // The series number of the next image created for study: one more than the highest of the
    // study's images this run has seen, or found among the patient's stored images since the
    // study's day (the database names them, the store tells their study and series); 1 for a
    // study without images. patientId: the one the images' rows carry.
    int NextSeriesNumber(const StudyRef& study, const QString& patientId);
    // The instance number of the next image of study, found the same way: the study's images
    // are numbered 1, 2, 3 ... in the order they are made, so the operator and the archives
    // tell them apart and sort them as they were taken.
    int NextInstanceNumber(const StudyRef& study, const QString& patientId);
    // An image of study with this series (or instance) number was stored.
    void NoteSeriesNumber(const QString& studyUid, int seriesNumber);
    void NoteInstanceNumber(const QString& studyUid, int instanceNumber);

    // Makes an image and stores it as dcmImg/<SOP instance UID>.dcm, both on the job runner (so
    // make touches nothing of the workstation and reports into the log it is given), then adds
    // the stored file to the study. The SOP instance UID, or empty when nothing was made or
    // stored; failures of the making and writing go to log under location.
    using ImageMaker = std::function<NewImage(Log& log)>;
    QString AddNewImage(ImageMaker make, Log& log, const QString& location);
    // The same for an image made from a dropped file, which is claimed through source just
    // before its stored file appears and given back when it is not stored; says why nothing
    // was stored.
    StoredImage AddNewImage(ImageMaker make, Log& log, const QString& location,
                            const SourceHandover& source);

    // A DICOM file from outside into the store under its SOP instance UID (a new one when its
    // UID is no UID or names a stored image), recorded under its own patient (registered when
    // new) and study; shown in the strip only when it is the current patient's, and the current
    // patient and study stay as they are. A Part 10 file is moved as it
    // is (a link never: its content is written) and takes the time of storing, so the age rule
    // counts it from today; a copied source is left where it is for the caller (the poll) to
    // remove. Why it failed goes to problems under location.
    StoredDicom AddDicomFile(const QString& path, const QString& uidRoot, Log& problems,
                             const QString& location, const SourceHandover& source = {});

    // A file already in the store joins the study: the displayed image is staged, the file's
    // slot added and shown, its database row recorded, the staged image moved over its stored
    // file. A slot that cannot be shown is logged under location. False when the row could not
    // be written (the store keeper records it once the database takes rows again).
    bool AddStoredImage(const QString& storedPath, const QString& uid, const QString& location);

    // dcmImg/<uid>.dcm.
    QString storedPath(const QString& uid) const;

private:
    void finishPendingMove();
    // The displayed image staged, the stored file's slot added and shown.
    void showInStrip(const QString& storedPath, const QString& location, bool takeStudy);
    // Records a row through record unless the keeper says the database takes none now.
    bool recordRow(const std::function<bool()>& record);
    bool recordFromImage(const RecoveredImage& record, const QString& location);
    void step(const char* name) const;

    PatientSession& patient_;
    StudyController& study_;
    JobRunner& runner_;
    const AppPaths& paths_;
    PendingPaths& pending_;
    Log& log_;
    AuditTrail& audit_;
    StoreKeeper& keeper_;
    // Set once at construction: the jobs share it without a lock.
    std::shared_ptr<const std::function<void(const char*)>> observer_;
    // The highest series and instance numbers of each study this run has looked up or stored.
    struct StudyNumbers {
        int series = 0;
        int instance = 0;
    };
    StudyNumbers highestNumbersOf(const StudyRef& study, const QString& patientId);
    QHash<QString, StudyNumbers> highest_;
    // The generated patient IDs whose images were recorded this run: each is logged once.
    std::set<QString> generatedIdsLogged_;
};

} // namespace torvelle
