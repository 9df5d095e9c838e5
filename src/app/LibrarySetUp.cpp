#include "app/LibrarySetUp.h"

#include "acquisition/capture/GstVideoCapture.h"
#include "core/FileModes.h"
#include "dicomnet/DicomLibraries.h"

#include <QtGlobal>

namespace torvelle {

void SetUpLibraries() {
    // Before anything writes a file: images, logs and the database are the owner's only.
    RestrictNewFilesToOwner();
    // The DICOM layer first: the capture's recorder and the movie decoder share FFmpeg with it.
    SetUpDicomLibraries();
    QString error;
    if (!SetUpGStreamer(&error))
        qWarning("GStreamer does not start: %s", qPrintable(error));
}

} // namespace torvelle
