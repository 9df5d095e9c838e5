#include "study/ThumbnailFile.h"

#include "core/Log.h"
#include "dicomnet/DicomImage.h"
#include "dicomnet/Thumbnail.h"
#include "study/SaveCurrentImage.h"

namespace torvelle {

bool WriteThumbnailFile(const DicomImage& image, const QString& path, Log& log, QString* error) {
    return WriteThenRename(
        path, [&](const QString& temporary) { return ExportFile(image, temporary, log); }, error);
}

} // namespace torvelle
