// The thumbnail writer: the first frame windowed to 8 bits, shrunk to 100 pixels on its longer
// side and written as JPEG at quality 100.
#include "dicomnet/Thumbnail.h"

#include "core/Log.h"
#include "dicomnet/DicomImage.h"
#include "dicomnet/PixelOps.h"

#include <cfenv>
#include <cmath>

namespace torvelle {

QSize ThumbnailSize(int columns, int rows) {
    if (columns <= 0 || rows <= 0)
        return {};
    // nearbyint rounds halves to the even neighbour in the default rounding mode.
    if (rows < columns)
        return {100, std::max(1, static_cast<int>(std::nearbyint(100.0 / columns * rows)))};
    return {std::max(1, static_cast<int>(std::nearbyint(100.0 / rows * columns))), 100};
}

bool ExportFile(const DicomImage& image, const QString& path, Log& log) {
    const QString location = QStringLiteral("MainForm  ExportFile");
    DicomError error;
    std::optional<PixelData> pixels = image.decodeFrame(0, &error);
    if (!pixels) {
        log.LogError(error.number, error.description, location);
        return false;
    }
    const QSize size = ThumbnailSize(pixels->width, pixels->height);
    // Shrink first, window after: the same picture for a fraction of the work.
    PixelData small =
        Resample(*pixels, 0, 0, pixels->width, pixels->height, size.width(), size.height());
    double centre = 0, width = 0;
    ExportWindow(image.display(), *pixels, centre, width);
    const PixelData eight = WindowTo8Bit(small, centre, width);
    if (!WriteJpegFile(eight, path, 100, &error)) {
        log.LogError(error.number, error.description, location);
        return false;
    }
    return true;
}

} // namespace torvelle
