// Turning a picture or movie from outside into a DICOM image of the current patient and study.
#pragma once

#include "core/PatientInfo.h"

#include <QString>
#include <memory>

namespace torvelle {

class DicomImage;
class Log;
class UidGenerator;

// What the image needs besides the patient: the study it joins and a few settings values.
struct ImageCreationContext {
    QString studyDate;                            // CurrentStudyDate, "yyyyMMdd"
    QString studyTime;                            // CurrentStudyTime, "HHMMSS"
    QString pixelPitch = QStringLiteral("0.127"); // setting Image/PixelPitch as stored
    double captureFrameRate = 0; // frames per second of the video capture, for movies
};

// The extension of a file name: the text after the last "." in upper case; the whole name
// (upper case) when there is no ".".
QString SourceExtensionOf(const QString& path);

// Creates the DICOM image of the file at sourcePath. patient.institutionName fills (0008,0080).
// Nothing when the file is missing (logged "CreateDicomImage") or cannot be imported (logged
// "MainForm CreateDicomImage"). sourceExtension, when given, receives the extension found.
std::unique_ptr<DicomImage> CreateDicomImage(const QString& sourcePath, qint16 acquisitionNumber,
                                             qint16 seriesNumber, const QString& studyUid,
                                             const QString& seriesUid, const QString& seriesDate,
                                             const QString& seriesTime, const PatientInfo& patient,
                                             const ImageCreationContext& context,
                                             const UidGenerator& uids, Log& log,
                                             QString* sourceExtension = nullptr);

// The transfer syntax the importer writes a created image in: MPEG-2 for movies (the level the
// stream was stored with), Explicit VR Little Endian for pictures.
QString TransferSyntaxForCreatedImage(const DicomImage& image);

} // namespace torvelle
