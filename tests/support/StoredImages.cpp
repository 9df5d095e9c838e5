/*
 * Makes DICOM files for tests by importing a freshly drawn picture or movie and then overwriting
 * its identifying tags. WriteStoredImage picks the source format from the kind, lets ImportFile
 * build the image, and applies the options on top, so an option wins over what the import set.
 * WriteImageTheViewerCannotShow needs no source picture and sets the pixel description and the
 * bytes by hand. Both name the file after a new UID and return an empty path on failure.
 */
#include "support/StoredImages.h"

#include "ImageFixtures.h"
#include "dicomnet/DicomFiles.h"
#include "dicomnet/UidGenerator.h"

#include <QDir>
#include <QTemporaryDir>

namespace torvelle::test {

QString WriteStoredImage(const QString& dir, const StoredImageOptions& options) {
    // Removed with the source picture when the function returns, so that just the .dcm file stays
    // behind.
    QTemporaryDir pictures;
    const bool tiff = options.kind == StoredImageOptions::Kind::Grey16;
    const bool h264 = options.kind == StoredImageOptions::Kind::H264Movie;
    // True for both movie kinds. The choices below therefore ask for h264 first; otherwise an
    // H.264 movie would be written as MPEG-2.
    const bool movie = options.kind == StoredImageOptions::Kind::Movie || h264;
    const QString picture = pictures.filePath(tiff    ? "picture.tif"
                                              : h264  ? "movie.mp4"
                                              : movie ? "movie.mpg"
                                                      : "picture.jpg");
    // Movies have 10 frames at 25 fps, 0.4 seconds. Grey8 and Colour share the JPEG branch and
    // differ in the grey argument alone.
    const bool made =
        tiff    ? fixtures::WriteTiff(picture, options.width, options.height,
                                      fixtures::TiffKind::Grey16)
        : h264  ? fixtures::WriteH264Mp4(picture, options.width, options.height, 10, 25)
        : movie ? fixtures::WriteMpeg2(picture, options.width, options.height, 10, 25)
                : fixtures::WriteJpeg(picture, options.width, options.height,
                                      options.kind == StoredImageOptions::Kind::Grey8, 95);
    if (!made)
        return {};
    DicomImage image;
    DicomError error;
    const ImportFormat format = tiff    ? ImportFormat::Tiff
                                : movie ? ImportFormat::Movie
                                        : ImportFormat::Jpeg;
    if (!ImportFile(image, picture, format, error))
        return {};
    // Names the file even when the options give a SOP instance UID, so two images with the same
    // given UID can lie side by side in dir.
    const QString uid = UidGenerator().newUid();
    image.setSopInstanceUid(options.sopInstanceUid.isEmpty() ? uid : options.sopInstanceUid);
    image.setText(tags::SopClassUid, QString::fromLatin1(uids::UltrasoundImageStorage));
    image.setStudyInstanceUid(options.studyUid);
    image.setSeriesInstanceUid(UidGenerator().newUid());
    image.setPatientName(options.patientName);
    image.setPatientId(options.patientId);
    image.setText(tags::PatientBirthDate, QStringLiteral("20071224"));
    image.setPatientSex(QStringLiteral("M"));
    image.setText(tags::Modality, movie ? QStringLiteral("PV") : QStringLiteral("US"));
    image.setText(tags::InstanceNumber, options.instanceNumber);
    image.setText(tags::StudyDate, QStringLiteral("20261218"));
    image.setText(tags::StudyTime, QStringLiteral("101500"));
    image.setText(tags::InstitutionName, QStringLiteral("Clinic"));
    image.setText(tags::PrivateCreator, QString::fromLatin1(kPrivateCreatorName));
    // From here on an empty option writes nothing, and the tag stays as the import left it.
    if (!options.original.isEmpty())
        image.setText(tags::OriginalMark, options.original);
    if (!options.rotation.isEmpty())
        image.setInt32(tags::RotationState, options.rotation.toInt());
    if (!options.flip.isEmpty())
        image.setInt32(tags::FlipState, options.flip.toInt());
    if (!options.seriesNumber.isEmpty())
        image.setText(tags::SeriesNumber, options.seriesNumber);
    // The centre decides for both values: a width given without a centre is ignored.
    if (!options.windowCenter.isEmpty()) {
        image.setText(tags::WindowCenter, options.windowCenter);
        image.setText(tags::WindowWidth, options.windowWidth);
    }
    const QString path = QDir(dir).filePath(uid + QStringLiteral(".dcm"));
    // Callers may pass a folder that does not exist yet.
    QDir().mkpath(dir);
    const QString syntax = movie ? QString::fromLatin1(uids::Mpeg2MainLevel) : QString();
    return WriteDicomFile(image, path, syntax, error) ? path : QString();
}

QString WriteImageTheViewerCannotShow(const QString& dir) {
    DicomImage image;
    const QString uid = UidGenerator(QString()).newUid();
    image.setSopInstanceUid(uid);
    image.setText(tags::SopClassUid, QString::fromLatin1(uids::SecondaryCaptureImageStorage));
    image.setText(tags::StudyInstanceUid, UidGenerator(QString()).newUid());
    image.setText(tags::Modality, QStringLiteral("OT"));
    image.setPatientName(QStringLiteral("Miller^Rex"));
    image.setPatientId(QStringLiteral("4711"));
    // Three samples are declared, but with 4:2:2 two neighbouring pixels share one pair of colour
    // values, which makes two stored samples a pixel on average.
    image.setText(tags::SamplesPerPixel, QStringLiteral("3"));
    image.setText(tags::PhotometricInterpretation, QStringLiteral("YBR_FULL_422"));
    image.setText(tags::Rows, QStringLiteral("4"));
    image.setText(tags::Columns, QStringLiteral("4"));
    image.setText(tags::BitsAllocated, QStringLiteral("16"));
    image.setText(tags::BitsStored, QStringLiteral("16"));
    // High bit, one below the 16 bits stored; the next two tags say unsigned samples, interleaved
    // by pixel.
    image.setText(Tag{0x0028, 0x0102}, QStringLiteral("15"));
    image.setText(Tag{0x0028, 0x0103}, QStringLiteral("0"));
    image.setText(Tag{0x0028, 0x0006}, QStringLiteral("0"));
    // 4 x 4 pixels, 2 samples each, 2 bytes a sample: 64 bytes, matching the tags above.
    image.setBytes(tags::PixelData, QByteArray(4 * 4 * 2 * 2, '\x40'));
    const QString path = QDir(dir).filePath(uid + QStringLiteral(".dcm"));
    DicomError error;
    return WriteDicomFile(image, path, QString(), error) ? path : QString();
}

} // namespace torvelle::test
