#include "study/SaveCurrentImage.h"

#include "core/AppPaths.h"
#include "core/AtomicFile.h"
#include "core/JobRunner.h"
#include "core/Log.h"
#include "core/MoveFile.h"
#include "dicomnet/DicomFiles.h"
#include "dicomnet/UidGenerator.h"
#include "study/ThumbnailFile.h"
#include "viewer/ViewerContext.h"

#include <QDir>
#include <QFile>
#include <QFileInfo>

namespace torvelle {

namespace {
const QString kLocation = QStringLiteral("MainForm SaveCurrentImage");

// What the operator can change on screen and the save writes: its values before and after a
// save tell whether the image changed.
QStringList OperatorState(const DicomImage& image) {
    QStringList values;
    for (Tag tag :
         {tags::WindowCenter, tags::WindowWidth, tags::EdgeStrength, tags::EdgeLength,
          tags::RotationState, tags::FlipState, tags::InversionState, tags::ImageComments})
        values << (image.exists(tag) ? image.text(tag).trimmed() : QStringLiteral("-"));
    return values;
}

} // namespace

bool IsSafeUid(const QString& uid) {
    if (uid.isEmpty() || uid.size() > 64)
        return false;
    for (QChar c : uid)
        if (!(c.isDigit() || c == QLatin1Char('.')))
            return false;
    return uid != QLatin1String(".") && !uid.contains(QLatin1String(".."));
}

namespace {

// Writes image with its display state and comment into folder/<SOP instance UID>.dcm and
// rewrites its thumbnail, from a copy on the job runner while the viewer still shows it. The
// staged path, or empty when a step failed (logged). mayRenew: the image is the one c.sent
// speaks of, which goes on under a new UID when it was sent and the save changes it.
QString StageImage(SaveContext& c, ViewerImage& shown, const QString& comment,
                   const QString& folder, bool mayRenew) {
    DicomImage& image = shown.dicom();
    DicomError error;
    const QStringList before = OperatorState(image);
    // The window (with a positive width and the inversion kept in the private block), the edge
    // values, rotation and flip.
    image.storeDisplayAttributes();
    if (!image.setText(tags::ImageComments, comment, &error)) {
        c.log.LogError(error.number, error.description, kLocation);
        return {};
    }
    if (mayRenew && c.sent && OperatorState(image) != before) {
        c.renewedFrom = image.sopInstanceUid().trimmed();
        image.setSopInstanceUid(UidGenerator(c.uidRoot).newUid());
        c.log.LogError(-1,
                       QStringLiteral("The sent image %1 was changed; it goes on as %2")
                           .arg(c.renewedFrom, image.sopInstanceUid()),
                       kLocation);
    }
    const QString uid = image.sopInstanceUid().trimmed();
    if (!IsSafeUid(uid)) {
        c.log.LogError(-1, QStringLiteral("The image has no usable SOP instance UID: %1").arg(uid),
                       kLocation);
        return {};
    }
    const QString staged = QDir(folder).filePath(uid + QStringLiteral(".dcm"));
    const QString syntax = image.isMovie() ? image.transferSyntax() : QString();
    const QString thumbnail = c.paths.thumbnail(uid);
    struct Written {
        bool file = false;
        bool thumbnail = false;
        DicomError error;
        QString thumbnailError;
    };
    std::shared_ptr<const DicomImage> copy = image.clone();
    Log& log = c.log;
    const Written written = c.runner.await([&log, copy, staged, syntax, thumbnail,
                                            names = c.objectKindNames](const CancelToken&) {
        Written result;
        // WriteDicomFile writes completely or not at all, so the staged copy is never partial.
        result.file = WriteDicomFile(*copy, staged, syntax, result.error);
        result.thumbnail =
            result.file && WriteThumbnailFile(*copy, thumbnail, names, log, &result.thumbnailError);
        return result;
    });
    if (!written.file) {
        c.log.LogError(written.error.number, written.error.description, kLocation);
        return {};
    }
    if (!written.thumbnail) {
        c.log.LogError(-1, written.thumbnailError, kLocation);
        return {};
    }
    shown.noteStoredLook(comment);
    return staged;
}

} // namespace

QString SaveCurrentImage(SaveContext& c, const QString& folder) {
    Viewer& main = c.viewer.mainViewer();
    if (main.count() == 0)
        return {};
    c.renewedFrom.clear();
    ViewerImagePtr current = main.currentImage();
    if (!current || current->isEmpty())
        return {};
    // Every panel's changes are kept, not only the current one's. The others (each with its own
    // comment: the box belongs to the current image) go over their stored files at once; the
    // pending replacement is the current image's.
    for (const ViewerImagePtr& other : main.images()) {
        if (!other || other->isEmpty() || other == current)
            continue;
        const QString comment = other->dicom().text(tags::ImageComments).trimmed();
        if (other->looksAsStored(comment))
            continue;
        const QString staged = StageImage(c, *other, comment, folder, false);
        QString error;
        const QString target = c.paths.storedImage(other->sopInstanceUid());
        if (!staged.isEmpty() && !ReplaceFileAtomically(staged, target, &error))
            c.log.LogError(-1,
                           QStringLiteral("Cannot move %1 to %2: %3").arg(staged, target, error),
                           kLocation);
    }
    const QString comment = c.imageComment ? c.imageComment().trimmed() : QString();
    QString staged;
    // A save that would change nothing writes nothing: the stored file stays as it is.
    if (!current->looksAsStored(comment)) {
        staged = StageImage(c, *current, comment, folder, true);
        if (staged.isEmpty())
            return {};
        c.pending.target = c.paths.storedImage(current->sopInstanceUid());
    }
    current.reset();
    c.viewer.ClearViewer();
    return staged;
}

} // namespace torvelle
