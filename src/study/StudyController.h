// The flows of the study strip: adding a thumbnail, showing the newest image, pressing a
// thumbnail, removing one, starting a new study, and the save of the displayed image.
#pragma once

#include "study/SaveCurrentImage.h"
#include "study/ShowImagePatientData.h"
#include "study/StudyStrip.h"
#include "viewer/ViewerImage.h"

#include <QObject>
#include <QString>
#include <functional>
#include <optional>
#include <vector>

namespace torvelle {

class AppPaths;
class JobRunner;
class Log;
class ViewerContext;
struct PendingPaths;

// What the flows need from the rest of the workstation, handed in at construction; every member
// may be left empty.
struct StudyHooks {
    // A message of the message table in a box with an error icon.
    std::function<void(int messageNumber)> showError;
    // The Archived column of the image's row; nullopt when there is no row.
    std::function<std::optional<int>(const QString& sopInstanceUid)> archivedValue;
    // A changed image that had been sent goes on under newUid: its row follows, not archived.
    std::function<bool(const QString& oldUid, const QString& newUid)> renewImageUid;
    QString uidRoot; // the organisation root of new UIDs; empty: "2.25." UIDs
    std::function<QString()> imageComment;
    PatientTakeover patient;
    // What the thumbnails of objects without pixels (reports, plans, waveforms) call them, in
    // the interface language; loaded once.
    ObjectKindNames objectKindNames;
};

class StudyController : public QObject {
    Q_OBJECT
public:
    // Files are read and written on runner while the window keeps painting.
    StudyController(StudyStrip& strip, ViewerContext& viewer, const AppPaths& paths,
                    PendingPaths& pending, Log& log, JobRunner& runner, StudyHooks hooks = {});

    StudyStrip& strip() { return strip_; }
    const ObjectKindNames& objectKindNames() const { return hooks_.objectKindNames; }

    // Adds a slot for a stored DICOM file at the bottom of the strip and shows the image.
    // False when the file does not exist (message 38) or could not be read. takeStudy: the
    // shown image's study becomes the current one (a dropped file of the current patient is
    // shown but leaves the study as it is).
    bool CreateThumbnailImage(const QString& path, bool takeStudy = true);
    void LoadLastImage(bool takeStudy = true);
    // A stored image opened from elsewhere (the image list): the shown image is saved first,
    // then the file gets its slot and is shown.
    bool OpenStoredImage(const QString& path);
    // The operator's explicit word: the shown image's patient and study become the current ones,
    // whoever it is.
    void TakeShownPatient();
    // A press on thumbnail slot with a mouse button.
    void ImgPrev_MouseDown(int slot, Qt::MouseButton button);
    // "Remove" of the slot pressed last.
    void RemovePressedSlot();
    // The image uid is deleted for good: its slots go, the viewer lets go of it without saving
    // it, and a pending replacement of its file is dropped, so nothing writes it again.
    void RemoveImage(const QString& uid);
    void SelectAll() { strip_.selectAll(); }
    void clearStudy();

    // The save of the displayed image into the staging folder; the result becomes
    // PendingSource.
    QString SaveCurrentImage(const QString& folder);
    // The save at exit: staged, then moved over the stored file at once.
    void SaveDisplayedImageAtExit();
    // The image of a slot changed its archived state (after a send).
    void setArchived(int slot, bool archived);
    // The send check box of a slot (cleared once the archive of record took its image).
    void setSendMark(int slot, bool checked);
    // After a send: the slots whose images are archived, and those whose send marks go; the
    // strip is told once.
    void markArchived(const std::vector<int>& archived, const std::vector<int>& unchecked);

signals:
    // A thumbnail press is about to show a stored image (the live video stops for it).
    void storedImageToBeShown();
    // An original image (not a derived one) became the selected image: the secondary display
    // shows it when it is switched on.
    void originalImageShown(const ViewerImagePtr& image);
    // New Study: no study is current any more and nothing of it is shown anywhere.
    void studyCleared();

private:
    void moveFileIfPending();
    void takeOverPatient(Takeover takeover = Takeover::OfTheCurrentPatient);
    // The image shown in the first panel has been sent (archived on the strip or in its row).
    bool shownImageWasSent() const;
    // The slots and the row of a changed sent image follow its new UID; its old files go once
    // the new file is in place.
    void followNewUid(const QString& oldUid, const QString& newUid);
    void removeReplacedFiles();
    // The viewer's reads of stored files, on the runner; a file the strip has just read is
    // shown without being read again.
    ViewerImagePtr readForViewer(const QString& path, DicomError& error);
    void log(const QString& text, const QString& location);

    StudyStrip& strip_;
    ViewerContext& viewer_;
    const AppPaths& paths_;
    PendingPaths& pending_;
    Log& log_;
    JobRunner& runner_;
    StudyHooks hooks_;
    // A changed sent image's old and new UIDs, until its new file is in place.
    QString replacedUid_;
    QString renewedUid_;
    ViewerImagePtr justRead_;
};

} // namespace torvelle
