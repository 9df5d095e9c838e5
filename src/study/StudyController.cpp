/*
 * Keeps the strip of thumbnails and the main viewer together while images are added, shown,
 * switched and removed. Before the shown image gives way, SaveCurrentImage stages it in the export
 * folder and its path goes into pending_.source; moveFileIfPending later moves it to
 * pending_.target. If the save gave the image a new UID, followNewUid repoints the strip, and
 * removeReplacedFiles deletes the old files once the new one is stored. The save must come before
 * the viewer is emptied. Files for the strip and viewer are read on the runner, and strip slots
 * count from 1.
 */
#include "study/StudyController.h"

#include "core/AppPaths.h"
#include "core/AtomicFile.h"
#include "core/JobRunner.h"
#include "core/Log.h"
#include "core/MoveFile.h"
#include "dicomnet/DicomFiles.h"
#include "study/SaveCurrentImage.h"
#include "study/ThumbnailFile.h"
#include "viewer/ViewerContext.h"

#include <QDir>
#include <QFileInfo>
#include <QImageReader>
#include <algorithm>
#include <cmath>
#include <cstdlib>

namespace torvelle {

namespace {
const QString kCreateLocation = QStringLiteral("MainForm CreateThumbnailImage");
const QString kLoadLastLocation = QStringLiteral("MainForm LoadLastImage");
const QString kPressLocation = QStringLiteral("MainForm ImgPrev_MouseDown");
const QString kRemoveLocation = QStringLiteral("MainForm PreviewPopupDelete");
constexpr int kMessageFileMissing = 38;

// Gives a null picture when the file is missing or cannot be decoded.
QImage ReadPicture(const QString& path) {
    QImageReader reader(path);
    return reader.read();
}
} // namespace

StudyController::StudyController(StudyStrip& strip, ViewerContext& viewer, const AppPaths& paths,
                                 PendingPaths& pending, Log& log, JobRunner& runner,
                                 StudyHooks hooks)
    : strip_(strip), viewer_(viewer), paths_(paths), pending_(pending), log_(log), runner_(runner),
      hooks_(std::move(hooks)) {
    // The viewer asks the strip through these callbacks. The second answers true for a hidden slot
    // and also for a number that is no slot, and the third gives an empty path there, so any
    // number may be asked. They hold this, so the controller must outlive their use.
    viewer_.setStudyThumbnails(StudyThumbnails{
        [this] { return strip_.thumbnailCount(); },
        [this](int n) { return !strip_.isSlot(n) || !strip_.slot(n).visible; },
        [this](int n) { return strip_.isSlot(n) ? strip_.slot(n).filePath : QString(); }});
    viewer_.setImageReader(
        [this](const QString& path, DicomError& error) { return readForViewer(path, error); });
}

ViewerImagePtr StudyController::readForViewer(const QString& path, DicomError& error) {
    // CreateThumbnailImage has just read this file, so its image is handed over instead of reading
    // it twice. The exchange empties justRead_: the next load of the same path goes to the disk
    // and sees what was saved since.
    if (justRead_ && justRead_->path() == path)
        return std::exchange(justRead_, nullptr);
    // Image and error travel back together by value, so the job on the runner does not write to
    // the caller's error.
    struct Read {
        ViewerImagePtr image;
        DicomError error;
    };
    Read read = runner_.await([path](const CancelToken&) {
        Read r;
        r.image = ReadViewerImage(path, r.error);
        return r;
    });
    error = read.error;
    return read.image;
}

void StudyController::log(const QString& text, const QString& location) {
    log_.LogError(-1, text, location);
}

namespace {

// What the strip needs of a stored file, read off the user-interface thread.
struct SlotContent {
    // While this is false only error has a meaning; the other members keep their defaults.
    bool read = false;
    DicomError error;
    bool original = false;
    bool movie = false;
    int movieSeconds = -1;
    QImage picture;
    QString thumbnailError;
    ViewerImagePtr image; // ready for the viewer, which shows it next
};

// Frames times the frame time in whole seconds, a clip shorter than one second shown as one;
// -1 when either is missing.
int MovieSeconds(const DicomImage& image) {
    bool ok = false;
    const double frameTime = image.text(tags::FrameTime).trimmed().toDouble(&ok);
    const int frames = image.frameCount();
    if (!ok || !std::isfinite(frameTime) || frameTime <= 0 || frames <= 0)
        return -1;
    // 50 frames of 33.3 ms make 1.665 s, shown as 2; 10 frames of 33 ms round to 0 and are shown
    // as 1. The cap of 1e7 keeps the result within an int whatever the file claims.
    return std::max(1, int(std::lround(std::min(frames * frameTime / 1000.0, 1e7))));
}

// A failed thumbnail does not fail the slot: its error is carried along, the picture may stay null
// and the image is still returned.
SlotContent ReadSlotContent(const QString& path, const QString& dcmImg,
                            const ObjectKindNames& names, Log& log) {
    SlotContent content;
    std::unique_ptr<DicomImage> image = ReadDicomFile(path, content.error);
    if (!image)
        return content;
    content.read = true;
    content.original =
        image->text(tags::OriginalMark).trimmed() == QLatin1String(kOriginalMarkValue);
    content.movie = image->isMovie();
    if (content.movie)
        content.movieSeconds = MovieSeconds(*image);
    const QString uid = image->sopInstanceUid().trimmed();
    // Named after the UID in the data, which is why the UID is checked before anything is written
    // under that name. QFileInfo gives size 0 for a missing file, so one test covers both the
    // missing and the empty thumbnail.
    const QString thumbnail = QDir(dcmImg).filePath(uid + QStringLiteral(".jpg"));
    // An empty thumbnail (left by an older version on a full disk) is made again too.
    if (IsSafeUid(uid) && QFileInfo(thumbnail).size() <= 0)
        WriteThumbnailFile(*image, thumbnail, names, log, &content.thumbnailError);
    content.picture = ReadPicture(thumbnail);
    // Ownership passes to the shared pointer here and image is empty afterwards, so everything
    // that needs it has to come before.
    content.image =
        std::make_shared<ViewerImage>(std::shared_ptr<DicomImage>(std::move(image)), path);
    return content;
}

} // namespace

// False has two outcomes: a missing file adds no slot, while an unreadable one adds a slot without
// picture and path and is still made the last image.
bool StudyController::CreateThumbnailImage(const QString& path, bool takeStudy) {
    if (!QFileInfo::exists(path)) {
        if (hooks_.showError)
            hooks_.showError(kMessageFileMissing);
        return false;
    }
    Log& errors = log_;
    const SlotContent content = runner_.await(
        [path, dcmImg = paths_.dcmImg(), names = hooks_.objectKindNames,
         &errors](const CancelToken&) { return ReadSlotContent(path, dcmImg, names, errors); });
    if (!content.read)
        log_.LogError(content.error.number, content.error.description, kCreateLocation);
    if (!content.thumbnailError.isEmpty())
        log(content.thumbnailError, kCreateLocation);
    // Added only after the reading has finished, so no half-filled slot stands in the strip while
    // the runner works.
    const int n = strip_.addSlot();
    StripSlot& slot = strip_.slot(n);
    if (content.read) {
        slot.original = content.original;
        slot.movie = content.movie;
        slot.movieSeconds = content.movieSeconds;
        slot.picture = content.picture;
        // A file that cannot be read leaves the slot without picture and path.
        slot.filePath = path;
    }
    slot.visible = true;
    if (n != strip_.loadedSlot) {
        strip_.setBorder(n);
        strip_.loadedSlot = n;
    }
    strip_.notifyChanged();
    // Valid only during LoadLastImage, whose LoadImages2 collects it through readForViewer. It is
    // reset afterwards so that an image nobody collected is not handed out later, when the file
    // may have changed.
    justRead_ = content.image;
    LoadLastImage(takeStudy);
    justRead_.reset();
    return content.read;
}

// Shows the slot with the highest number, with a fresh display state list, then brings frame,
// archive mark and patient data in line with it.
void StudyController::LoadLastImage(bool takeStudy) {
    auto states = std::make_shared<DisplayStateList>();
    const int last = strip_.thumbnailCount();
    viewer_.SetCurrentIndex(last);
    viewer_.SetDisplayStateList(states);
    viewer_.startIndex = last;
    const QString path = strip_.isSlot(last) ? strip_.slot(last).filePath : QString();
    // The path is empty for a slot whose file could not be read, and for an empty strip; nothing
    // is loaded then.
    if (!path.isEmpty()) {
        viewer_.LoadImages2(path);
        viewer_.ApplyStoredImageSettings();
    }
    viewer_.SetCurrentViewer(viewer_.mainViewer());
    viewer_.selectImage(viewer_.mainViewer().currentImage(), false);
    const ViewerImagePtr selected = viewer_.SelectedImage();
    if (selected && !selected->isEmpty() && hooks_.archivedValue && strip_.isSlot(last)) {
        // 1 and -1 both count as archived. Any other value clears the slot's mark. No value leaves
        // the mark as it was, though the frame still takes the colour for not archived.
        const std::optional<int> archived =
            hooks_.archivedValue(selected->dicom().sopInstanceUid());
        if (archived && std::abs(*archived) == 1) {
            strip_.slot(last).archived = 1;
            strip_.frame.colour = kArchivedFrameColour;
        } else {
            if (archived)
                strip_.slot(last).archived = 0;
            strip_.frame.colour = kNotArchivedFrameColour;
        }
    } else {
        strip_.frame.colour = kNotArchivedFrameColour;
    }
    if (selected && !selected->isEmpty() &&
        selected->dicom().text(tags::OriginalMark).trimmed() == QLatin1String(kOriginalMarkValue))
        emit originalImageShown(selected);
    strip_.moveFrameTo(last);
    strip_.UpdateStripScrollRange();
    // Set after the stored settings are applied, so a newly shown image starts fitted to the
    // viewer whatever they held.
    if (ViewerImagePtr current = viewer_.mainViewer().currentImage()) {
        current->display().fitMode = true;
        viewer_.mainViewer().refresh();
    }
    // Without a takeover the patient data is left alone and the hook is only told that the shown
    // image changed.
    if (takeStudy) {
        takeOverPatient();
    } else if (hooks_.patient.shown) {
        hooks_.patient.shown();
    }
}

void StudyController::takeOverPatient(Takeover takeover) {
    ShowImagePatientData(viewer_, hooks_.patient, takeover);
}

void StudyController::TakeShownPatient() {
    takeOverPatient(Takeover::Always);
}

void StudyController::ImgPrev_MouseDown(int slot, Qt::MouseButton button) {
    if (!strip_.isSlot(slot))
        return;
    // Remembered for each button, because RemovePressedSlot later works on this slot; a right
    // press does nothing more than this and move the frame.
    strip_.pressedSlot = slot;
    if (button == Qt::RightButton) {
        strip_.moveFrameTo(slot);
        return;
    }
    Viewer& main = viewer_.mainViewer();
    // A slot without a picture is not loaded, but the steps after this block still run for it.
    if (button == Qt::LeftButton && strip_.slot(slot).hasPicture() &&
        strip_.thumbnailCount() >= 1) {
        emit storedImageToBeShown();
        // The displayed image is saved before the viewer lets go of it: emptying the viewer
        // first would leave nothing to save and lose the operator's adjustments. Pressed
        // again, the shown image is loaded anew: its save is in place before it is read.
        pending_.source = SaveCurrentImage(paths_.exportDir());
        if (slot == strip_.loadedSlot)
            moveFileIfPending();
        strip_.loadedSlot = slot;
        strip_.setBorder(slot);
        main.clear();
        strip_.frame.colour =
            strip_.slot(slot).archived == 1 ? kArchivedFrameColour : kNotArchivedFrameColour;
        strip_.moveFrameTo(slot);
        viewer_.SetCurrentIndex(slot);
        viewer_.SetDisplayStateList(std::make_shared<DisplayStateList>());
        viewer_.startIndex = slot;
        // The slot may have gone while the displayed image was saved.
        const QString path = strip_.isSlot(slot) ? strip_.slot(slot).filePath : QString();
        // Repaired before loading, since LoadImages2 needs the file at its stored path. If the
        // move fails it is logged and the load is tried all the same.
        if (!path.isEmpty() && !QFileInfo::exists(path)) {
            // A save whose replacement was interrupted left the only copy in the staging
            // folder.
            const QString staged = QDir(paths_.exportDir()).filePath(QFileInfo(path).fileName());
            QString error;
            if (QFileInfo::exists(staged) && !ReplaceFileAtomically(staged, path, &error))
                log(QStringLiteral("Cannot move %1 to %2: %3").arg(staged, path, error),
                    kPressLocation);
        }
        if (!path.isEmpty()) {
            viewer_.LoadImages2(path);
            viewer_.ApplyStoredImageSettings();
        }
        main.refresh();
    }
    if (main.count() > 0)
        viewer_.selectImage(main.currentImage(), false);
    takeOverPatient();
    // When another slot was pressed, the image saved above is moved into the store only here,
    // after the new one is shown. For the same slot the move was already made before the reload.
    moveFileIfPending();
}

// Both ends must be known: a save that produced nothing leaves the source empty, and then nothing
// is moved. The clean-up runs regardless, because the replaced files may still be waiting from an
// earlier save.
void StudyController::moveFileIfPending() {
    if (!pending_.source.isEmpty() && !pending_.target.isEmpty())
        MoveFile(pending_.source, pending_.target, pending_, log_);
    removeReplacedFiles();
}

QString StudyController::SaveCurrentImage(const QString& folder) {
    SaveContext context{
        viewer_, paths_, pending_, log_, runner_, hooks_.imageComment, hooks_.objectKindNames};
    context.sent = shownImageWasSent();
    context.uidRoot = hooks_.uidRoot;
    // The qualified name calls the free function; unqualified, the call would find this method
    // instead.
    const QString staged = torvelle::SaveCurrentImage(context, folder);
    // renewedFrom is filled when the save put the image under a new UID, and the staged file is
    // named after it. completeBaseName keeps the dots: "1.2.9.dcm" gives "1.2.9", where baseName
    // would give "1".
    if (!staged.isEmpty() && !context.renewedFrom.isEmpty())
        followNewUid(context.renewedFrom, QFileInfo(staged).completeBaseName());
    return staged;
}

// The marks in the strip are asked first and the hook only if none of them settles it. With no
// image shown the answer is false.
bool StudyController::shownImageWasSent() const {
    const ViewerImagePtr shown = viewer_.mainViewer().currentImage();
    if (!shown || shown->isEmpty())
        return false;
    const QString uid = shown->dicom().sopInstanceUid().trimmed();
    for (int n = 1; n <= strip_.thumbnailCount(); ++n)
        if (strip_.slot(n).archived == 1 &&
            QFileInfo(strip_.slot(n).filePath).completeBaseName() == uid)
            return true;
    const std::optional<int> archived =
        hooks_.archivedValue ? hooks_.archivedValue(uid) : std::nullopt;
    // Any value but 0 counts as sent here, which is wider than in LoadLastImage: a value of 2 is
    // sent for this test yet not archived for the frame.
    return archived && *archived != 0;
}

void StudyController::followNewUid(const QString& oldUid, const QString& newUid) {
    // A replacement still waiting for its move goes first: only one image changes per save.
    removeReplacedFiles();
    for (int n = 1; n <= strip_.thumbnailCount(); ++n)
        if (QFileInfo(strip_.slot(n).filePath).completeBaseName() == oldUid) {
            // Points to where the pending move will put the file, which may not be there yet. The
            // mark is cleared because the image has not been sent under its new UID.
            strip_.slot(n).filePath = paths_.storedImage(newUid);
            setArchived(n, false);
        }
    if (hooks_.renewImageUid)
        hooks_.renewImageUid(oldUid, newUid);
    // Only one pair is held, so an earlier one has to be dealt with before it is overwritten here.
    replacedUid_ = oldUid;
    renewedUid_ = newUid;
}

void StudyController::removeReplacedFiles() {
    // The old files go only once the new stored file is in place; until then they are the
    // image's only complete copy.
    if (replacedUid_.isEmpty() || !QFileInfo::exists(paths_.storedImage(renewedUid_)))
        return;
    // The pair is given up before the deletion, so each old file is tried once; a failure is
    // logged and not repeated.
    const QString oldUid = std::exchange(replacedUid_, QString());
    for (const QString& file : {paths_.storedImage(oldUid), paths_.thumbnail(oldUid)}) {
        if (!QFileInfo::exists(file))
            continue;
        if (QFile::remove(file))
            log(QStringLiteral("Deleted %1: the changed image went on under a new UID").arg(file),
                kPressLocation);
        else
            log(QStringLiteral("Cannot delete %1").arg(file), kPressLocation);
    }
}

void StudyController::RemovePressedSlot() {
    const int n = strip_.pressedSlot;
    // -1 means that no slot was pressed, and the number may also have gone out of range since the
    // press.
    if (n == -1 || !strip_.isSlot(n) || n == 0)
        return;
    pending_.source = SaveCurrentImage(paths_.exportDir());
    Viewer& main = viewer_.mainViewer();
    // The viewer is emptied only if it shows the image of the slot being removed; another image
    // stays on display. The save above has already taken its adjustments.
    if (main.count() > 0) {
        const ViewerImagePtr selected = viewer_.SelectedImage();
        const QString uid =
            selected && !selected->isEmpty() ? selected->dicom().sopInstanceUid() : QString();
        if (!uid.isEmpty() && strip_.slot(n).filePath.contains(uid))
            main.clear();
    }
    strip_.removeSlot(n);
    moveFileIfPending();
    if (hooks_.patient.shown)
        hooks_.patient.shown();
}

// Takes an image out of strip, viewer and pending move by its UID. Unlike the other ways out, it
// does not save the shown image first, so nothing is written back for an image that is to go.
void StudyController::RemoveImage(const QString& uid) {
    if (uid.isEmpty())
        return;
    // By the file's name, not by "contains": the UID 1.2.3 must not take 1.2.34's slot.
    auto isOfImage = [&uid](const QString& path) {
        return !path.isEmpty() && QFileInfo(path).completeBaseName() == uid;
    };
    for (const ViewerImagePtr& shown : viewer_.mainViewer().images())
        if (shown && !shown->isEmpty() && shown->dicom().sopInstanceUid().trimmed() == uid) {
            viewer_.mainViewer().clear();
            break;
        }
    // Counted down so that a removal cannot shift a slot not yet looked at. Going up, with slots 2
    // and 3 both matching, the old 3 could become 2 and be skipped.
    for (int n = strip_.thumbnailCount(); n >= 1; --n)
        if (strip_.isSlot(n) && isOfImage(strip_.slot(n).filePath))
            strip_.removeSlot(n);
    // A move still waiting for this image would put its file back into the store.
    if (isOfImage(pending_.target))
        pending_.clear();
    if (hooks_.patient.shown)
        hooks_.patient.shown();
}

// The save has to come first, because CreateThumbnailImage puts the new image into the viewer. The
// move follows even when the new file could not be shown, so the earlier image's changes still
// reach the store.
bool StudyController::OpenStoredImage(const QString& path) {
    pending_.source = SaveCurrentImage(paths_.exportDir());
    const bool shown = CreateThumbnailImage(path);
    moveFileIfPending();
    return shown;
}

void StudyController::clearStudy() {
    // What the operator did to the shown image is kept before the study goes.
    if (viewer_.mainViewer().count() > 0) {
        pending_.source = SaveCurrentImage(paths_.exportDir());
        moveFileIfPending();
    }
    emit studyCleared();
    strip_.frame.visible = false;
    strip_.clear();
    viewer_.ClearViewer();
    if (hooks_.patient.shown)
        hooks_.patient.shown();
}

// The move follows the save at once, as no later press can be counted on to make it.
void StudyController::SaveDisplayedImageAtExit() {
    if (viewer_.mainViewer().count() == 0)
        return;
    pending_.source = SaveCurrentImage(paths_.exportDir());
    moveFileIfPending();
}

// The frame is recoloured only if it stands on this slot; otherwise its colour belongs to another
// image.
void StudyController::setArchived(int slot, bool archived) {
    if (!strip_.isSlot(slot))
        return;
    strip_.slot(slot).archived = archived ? 1 : 0;
    if (strip_.frame.slot == slot)
        strip_.frame.colour = archived ? kArchivedFrameColour : kNotArchivedFrameColour;
    strip_.notifyChanged();
}

// Works through a whole batch with a single notification at the end. Numbers that are no longer
// slots are skipped, and an archived slot keeps its send mark unless it is also listed in
// unchecked.
void StudyController::markArchived(const std::vector<int>& archived,
                                   const std::vector<int>& unchecked) {
    if (archived.empty() && unchecked.empty())
        return;
    for (int slot : unchecked)
        if (strip_.isSlot(slot))
            strip_.slot(slot).send = false;
    for (int slot : archived) {
        if (!strip_.isSlot(slot))
            continue;
        strip_.slot(slot).archived = 1;
        if (strip_.frame.slot == slot)
            strip_.frame.colour = kArchivedFrameColour;
    }
    strip_.notifyChanged();
}

// Ignores a number that is no slot, and otherwise tells the strip's listeners even if the mark was
// already set that way.
void StudyController::setSendMark(int slot, bool checked) {
    if (!strip_.isSlot(slot))
        return;
    strip_.slot(slot).send = checked;
    strip_.notifyChanged();
}

} // namespace torvelle
