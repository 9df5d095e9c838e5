// Adding an image to the current study: the one way of every new image, whether it comes from
// the watched folder, the region cut or the worklist.
#pragma once

#include "core/StudyOrder.h"

#include <QString>
#include <functional>
#include <memory>

namespace torvelle {

class AppPaths;
class DicomImage;
class JobRunner;
class Log;
class PatientSession;
class StudyController;
class UidGenerator;
struct PendingPaths;

// The study new images join.
struct StudyRef {
    QString uid;
    QString date;     // "yyyyMMdd"
    QString time;     // "HHmmss"
    StudyOrder order; // empty unless the study was started from the worklist
};

// An image made to be stored, and the transfer syntax to store it in (empty: its own).
struct NewImage {
    std::unique_ptr<DicomImage> image;
    QString transferSyntax;
};

enum class DicomFileResult {
    Stored,     // stored, shown and recorded
    Unreadable, // not a DICOM file that can be read: never stored
    Failed,     // could not be stored now (disk, database): worth another try
};

class StudyService {
public:
    StudyService(PatientSession& patient, StudyController& study, JobRunner& runner,
                 const AppPaths& paths, PendingPaths& pending, Log& log);

    // The current study, or a new one started now when there is none.
    StudyRef TakeOrStartStudy(const UidGenerator& uids);

    // Makes an image and stores it as dcmImg/<SOP instance UID>.dcm, both on the job runner (so
    // make touches nothing of the workstation and reports into the log it is given), then adds
    // the stored file to the study. The SOP instance UID, or empty when nothing was made or
    // stored; failures of the making and writing go to log under location.
    using ImageMaker = std::function<NewImage(Log& log)>;
    QString AddNewImage(ImageMaker make, Log& log, const QString& location);

    // A DICOM file from outside into the store under its SOP instance UID (a new one when its
    // UID is no UID or names a stored image), then into the study. A Part 10 file is moved as it
    // is and takes the time of storing, so the age rule counts it from today. An unreadable
    // file is logged always; a failure to store it only when quiet is false.
    DicomFileResult AddDicomFile(const QString& path, const QString& uidRoot, bool quiet,
                                 const QString& location);

    // A file already in the store joins the study: the displayed image is staged, the file's
    // slot added and shown, its database row recorded, the staged image moved over its stored
    // file. A slot that cannot be shown is logged under location.
    void AddStoredImage(const QString& storedPath, const QString& uid, const QString& location);

    // dcmImg/<uid>.dcm.
    QString storedPath(const QString& uid) const;

private:
    void finishPendingMove();

    PatientSession& patient_;
    StudyController& study_;
    JobRunner& runner_;
    const AppPaths& paths_;
    PendingPaths& pending_;
    Log& log_;
};

} // namespace torvelle
