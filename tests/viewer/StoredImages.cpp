/*
 * Builds one stored image for the viewer tests by way of the real import: a picture is written to
 * a temporary folder, imported as a DICOM image, given its patient, study and window tags, and
 * saved as a .dcm file. The caller gets that file's path, or an empty string as soon as writing
 * the picture, importing it or saving the result fails. The temporary picture goes with the
 * return, so only the .dcm file remains.
 */
#include "StoredImages.h"

#include "ImageFixtures.h"
#include "dicomnet/DicomFiles.h"
#include "dicomnet/UidGenerator.h"

#include <QDir>
#include <QTemporaryDir>

namespace torvelle::test {

QString WriteStoredImage(const QString& dir, const StoredImageSpec& spec) {
    QTemporaryDir pictures;
    const bool tiff = spec.kind == StoredImageSpec::Kind::Grey16;
    const bool movie = spec.kind == StoredImageSpec::Kind::Movie;
    const QString picture = pictures.filePath(tiff    ? "picture.tif"
                                              : movie ? "movie.mpg"
                                                      : "picture.jpg");
    const bool made =
        tiff    ? fixtures::WriteTiff(picture, spec.width, spec.height, fixtures::TiffKind::Grey16)
        : movie ? fixtures::WriteMpeg2(picture, spec.width, spec.height, 10, 25)
                : fixtures::WriteJpeg(picture, spec.width, spec.height,
                                      spec.kind == StoredImageSpec::Kind::Grey8, 95);
    if (!made)
        return {};
    DicomImage image;
    DicomError error;
    const ImportFormat format = tiff    ? ImportFormat::Tiff
                                : movie ? ImportFormat::Movie
                                        : ImportFormat::Jpeg;
    if (!ImportFile(image, picture, format, error))
        return {};
    const QString uid = UidGenerator().newUid();
    // The file is named after the fresh uid even when the spec brings its own, so two files with
    // the same SOP instance UID can lie side by side in one folder.
    image.setSopInstanceUid(spec.sopInstanceUid.isEmpty() ? uid : spec.sopInstanceUid);
    image.setText(tags::SopClassUid, QString::fromLatin1(uids::UltrasoundImageStorage));
    image.setStudyInstanceUid(spec.studyUid);
    image.setSeriesInstanceUid(UidGenerator().newUid());
    image.setPatientName(spec.patientName);
    image.setPatientId(spec.patientId);
    image.setText(tags::PatientBirthDate, QStringLiteral("20071224"));
    image.setPatientSex(QStringLiteral("M"));
    image.setText(tags::Modality, movie ? QStringLiteral("PV") : QStringLiteral("US"));
    image.setText(tags::InstanceNumber, spec.instanceNumber);
    image.setText(tags::StudyDate, QStringLiteral("20261218"));
    image.setText(tags::StudyTime, QStringLiteral("101500"));
    image.setText(tags::InstitutionName, QStringLiteral("Clinic"));
    image.setText(tags::PrivateCreator, QString::fromLatin1(kPrivateCreatorName));
    if (!spec.original.isEmpty())
        image.setText(tags::OriginalMark, spec.original);
    // Rotation and flip come as text so that empty can mean "write no tag", which is not the same
    // as a stored 0.
    if (!spec.rotation.isEmpty())
        image.setInt32(tags::RotationState, spec.rotation.toInt());
    if (!spec.flip.isEmpty())
        image.setInt32(tags::FlipState, spec.flip.toInt());
    // The centre decides for both tags: a spec with a width alone gets no window written here.
    if (!spec.windowCenter.isEmpty()) {
        image.setText(tags::WindowCenter, spec.windowCenter);
        image.setText(tags::WindowWidth, spec.windowWidth);
    }
    const QString path = QDir(dir).filePath(uid + QStringLiteral(".dcm"));
    QDir().mkpath(dir);
    const QString syntax = movie ? QString::fromLatin1(uids::Mpeg2MainLevel) : QString();
    return WriteDicomFile(image, path, syntax, error) ? path : QString();
}

} // namespace torvelle::test
