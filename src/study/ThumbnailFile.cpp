#include "study/ThumbnailFile.h"

#include "core/AtomicFile.h"
#include "core/Log.h"
#include "dicomnet/DicomImage.h"
#include "dicomnet/Thumbnail.h"

namespace torvelle {

bool WriteThumbnailFile(const DicomImage& image, const QString& path, Log& log, QString* error) {
    return WriteFileAtomically(
        path, [&](const QString& temporary) { return ExportFile(image, temporary, log); }, error);
}

} // namespace torvelle
