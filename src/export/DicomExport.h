// Writing the displayed image as a DICOM file where the operator chooses.
#pragma once

#include <QString>

namespace torvelle {

class DicomImage;
class Log;

// The name the save dialog proposes: the image's SOP instance UID and ".dcm".
QString ProposedDicomFileName(const DicomImage& image);

// The operator's chosen name with ".dcm" appended unless it already ends in ".dcm" in any letter
// case ("study1" -> "study1.dcm", "study1.DCM" stays).
QString WithDicomExtension(const QString& fileName);

// Writes image as a Part 10 file in its own transfer syntax, completely or not at all. A failure
// is logged under location and returns false.
bool ExportDicomFile(const DicomImage& image, const QString& path, Log& log,
                     const QString& location);

} // namespace torvelle
