#include "study/ThumbnailFile.h"

#include "core/Log.h"
#include "dicomnet/DicomImage.h"
#include "dicomnet/Thumbnail.h"
#include "study/SaveCurrentImage.h"
#include "viewer/MovieFrame.h"

#include <QImage>

namespace torvelle {

namespace {

// The movie's first picture reduced like every thumbnail, at JPEG quality 100.
bool WriteMovieThumbnail(const DicomImage& image, const QString& path, Log& log) {
    QString error;
    const std::optional<PixelData> frame = FirstMovieFrame(image.movieStream(), &error);
    if (!frame) {
        log.LogError(-1, error, QStringLiteral("MainForm  ExportFile"));
        return false;
    }
    const QImage picture(frame->bytes.data(), frame->width, frame->height, frame->width * 3,
                         QImage::Format_RGB888);
    const QSize size = ThumbnailSize(frame->width, frame->height);
    return picture.scaled(size, Qt::IgnoreAspectRatio, Qt::SmoothTransformation)
        .save(path, "JPEG", 100);
}

} // namespace

bool WriteThumbnailFile(const DicomImage& image, const QString& path, Log& log, QString* error) {
    return WriteThenRename(
        path,
        [&](const QString& temporary) {
            return image.isMovie() ? WriteMovieThumbnail(image, temporary, log)
                                   : ExportFile(image, temporary, log);
        },
        error);
}

} // namespace torvelle
