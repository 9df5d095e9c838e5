#include "app/LibrarySetUp.h"

namespace torvelle {

void SetUpLibraries() {
    // Each library's own set-up function is called here, in the order DICOM layer, capture.
    // Until the DICOM layer and the capture offer one, they set themselves up at first use.
}

} // namespace torvelle
