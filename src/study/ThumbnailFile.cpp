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
    // The writer's own words say why a thumbnail failed: they become the error, instead of a
    // bare "cannot write" of the temporary file.
    Log reasons = Log::Collecting();
    const bool written = WriteFileAtomically(
        path,
        [&](const QString& temporary) {
            return ExportFile(image, temporary, reasons, names) && QFileInfo(temporary).size() > 0;
        },
        error);
    const QList<Log::Entry> collected = reasons.collected();
    if (written) {
        for (const Log::Entry& entry : collected)
            log.LogError(entry.number, entry.description, entry.location);
    } else if (error && !collected.isEmpty()) {
        *error = QStringLiteral("Cannot make the thumbnail %1: %2")
                     .arg(path, collected.constLast().description);
    } else if (!error) {
        for (const Log::Entry& entry : collected)
            log.LogError(entry.number, entry.description, entry.location);
    }
    return written;
}

} // namespace torvelle
