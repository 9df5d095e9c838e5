#include "export/DicomExport.h"

#include "core/Log.h"
#include "dicomnet/DicomFiles.h"

namespace torvelle {

QString ProposedDicomFileName(const DicomImage& image) {
    return image.sopInstanceUid() + QStringLiteral(".dcm");
}

QString WithDicomExtension(const QString& fileName) {
    if (fileName.right(4).toUpper() == QLatin1String(".DCM"))
        return fileName;
    return fileName + QStringLiteral(".dcm");
}

bool ExportDicomFile(const DicomImage& image, const QString& path, Log& log,
                     const QString& location) {
    DicomError error;
    // An empty transfer syntax keeps the image's own: a compressed image is not recoded.
    if (WriteDicomFile(image, path, QString(), error))
        return true;
    log.LogError(error.number, error.description, location);
    return false;
}

} // namespace torvelle
