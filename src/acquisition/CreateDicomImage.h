// Turning a picture or movie from outside into a DICOM image of the current patient and study.
#pragma once

#include "core/PatientInfo.h"
#include "core/StudyOrder.h"
#include "dicomnet/DicomFiles.h"

#include <QDateTime>
#include <QSize>
#include <QString>
#include <memory>

namespace torvelle {

class DicomImage;
class Log;
class UidGenerator;

// What the image needs besides the patient: the study it joins and a few settings values.
// The study's date and time travel with its UID: the caller gives those of the study the image
// joins (taken from the image whose study was taken), and the series number it chose.
struct ImageCreationContext {
    QString studyDate;                            // of the study joined, "yyyyMMdd"
    QString studyTime;                            // of the study joined, "HHMMSS"
    QString pixelPitch = QStringLiteral("0.127"); // setting Image/PixelPitch: the detector's
    // Frames per second of the video capture: the frame time of a movie whose stream does not
    // say its own rate. A stream that says it always wins.
    double captureFrameRate = 0;
    // The frame size the video capture digitises at. A grab or movie of exactly this size gets
    // the pixel aspect of analogue video sampled at 13.5 MHz (704 or 720 x 576: 12:11, 704 or
    // 720 x 480: 10:11) as Pixel Aspect Ratio. Empty: no capture format known.
    QSize captureFormat;
    // The picture is a frame of the flat-panel detector (converted from its raw file): only
    // then is pixelPitch its physical spacing, written as Pixel Spacing. Pictures and video frames
    // carry no spacing.
    bool detectorFrame = false;
    // Setting Image/Modality_Handle: a 16-bit grey picture (the detector's) is filed under it
    // when it names an X-ray modality (CR, DX; DR as DX), else as "OT".
    QString xrayModality;
    // Setting Image/MaxPictureSide: a larger picture is refused before it is decoded.
    int maxPictureSide = kDefaultMaxPictureSide;
    // The order of a study started from the worklist: its accession number and referring
    // physician replace the patient's, its two IDs go into the Request Attributes Sequence, and
    // the animal's species, breed and responsible person into the patient module. Empty: the
    // image carries none of it.
    StudyOrder order;
    // The moment the picture was taken (a grab's): its Content and Acquisition Date and Time.
    // Invalid: the moment the image is created.
    QDateTime contentDateTime;
};

// The extension of a file name: the text after the last "." in upper case; the whole name
// (upper case) when there is no ".".
QString SourceExtensionOf(const QString& path);

// Creates the DICOM image of the file at sourcePath. patient.institutionName fills (0008,0080);
// seriesNumber is written as the image's Series Number (the caller numbers the series of a
// study 1, 2, 3 ... in the order they are created). Nothing when the file is missing (logged
// "CreateDicomImage") or cannot be imported (logged "MainForm CreateDicomImage"), one log line
// either way. sourceExtension, when given, receives the extension found; failure, when given,
// the error with its reason (DicomFailure: lasting for a file that will never import, passing
// for one that may import later).
std::unique_ptr<DicomImage>
CreateDicomImage(const QString& sourcePath, qint16 acquisitionNumber, qint16 seriesNumber,
                 const QString& studyUid, const QString& seriesUid, const QString& seriesDate,
                 const QString& seriesTime, const PatientInfo& patient,
                 const ImageCreationContext& context, const UidGenerator& uids, Log& log,
                 QString* sourceExtension = nullptr, DicomError* failure = nullptr);

// Pixel Aspect Ratio (0028,0034), vertical\horizontal, of a frame of size digitised from
// analogue video at 13.5 MHz: "11\12" for 704 or 720 x 576, "11\10" for 704 or 720 x 480;
// empty for any other size (square pixels).
QString PixelAspectRatioOfCaptureFormat(const QSize& size);

// The transfer syntax the importer writes a created image in: MPEG-2 for movies (the level the
// stream was stored with), Explicit VR Little Endian for pictures.
QString TransferSyntaxForCreatedImage(const DicomImage& image);

} // namespace torvelle
