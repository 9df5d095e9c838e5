#include "app/LibrarySetUp.h"

#include "acquisition/capture/GstVideoCapture.h"
#include "dicomnet/DicomLibraries.h"

#include <QtGlobal>

namespace torvelle {

void SetUpLibraries() {
    // The DICOM layer first: the capture's recorder and the movie decoder share FFmpeg with it.
    SetUpDicomLibraries();
    QString error;
    if (!SetUpGStreamer(&error))
        qWarning("GStreamer does not start: %s", qPrintable(error));
}

} // namespace torvelle
