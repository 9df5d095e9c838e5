#include "study/ThumbnailFile.h"

#include "core/AtomicFile.h"
#include "core/Log.h"
#include "dicomnet/DicomImage.h"

#include <QFileInfo>

namespace torvelle {

bool WriteThumbnailFile(const DicomImage& image, const QString& path, const ObjectKindNames& names,
                        Log& log, QString* error) {
    // A writer that reports success for an empty file (a full disk can do that) must not leave
    // an empty thumbnail: one that exists is never made again.
    return WriteFileAtomically(
        path,
        [&](const QString& temporary) {
            return ExportFile(image, temporary, log, names) && QFileInfo(temporary).size() > 0;
        },
        error);
}

} // namespace torvelle
