// Image creation: a picture or movie from outside, stamped with the patient, the study, new
// series and instance UIDs, dates and times, so that it is a valid object of its class.
#include "acquisition/CreateDicomImage.h"

#include "core/Log.h"
#include "dicomnet/DicomFiles.h"
#include "dicomnet/DicomImage.h"
#include "dicomnet/MovieSyntax.h"
#include "dicomnet/PatientAttributes.h"
#include "dicomnet/UidGenerator.h"

#include <QDateTime>
#include <QFileInfo>
#include <cmath>

namespace torvelle {

namespace {

constexpr Tag kStudyId{0x0020, 0x0010};
constexpr Tag kManufacturer{0x0008, 0x0070};
constexpr Tag kSoftwareVersions{0x0018, 0x1020};

struct SourceKind {
    ImportFormat format;
    const char* modality;
    const char* sopClass;
};

SourceKind KindOf(const QString& extension) {
    if (extension == QLatin1String("TIF") || extension == QLatin1String("TIFF"))
        return {ImportFormat::Tiff, "US", uids::UltrasoundImageStorage};
    if (extension == QLatin1String("JPG") || extension == QLatin1String("JPEG"))
        return {ImportFormat::Jpeg, "US", uids::UltrasoundImageStorage};
    if (extension == QLatin1String("BMP"))
        return {ImportFormat::Bmp, "US", uids::UltrasoundImageStorage};
    // A movie is an ultrasound multi-frame image: the one class of the family that may hold an
    // MPEG-2 or H.264 stream and so passes an archive's checks (the single-frame visible-light
    // class with Modality "PV" is refused as invalid).
    if (IsMovieExtension(extension))
        return {ImportFormat::Movie, "US", uids::UltrasoundMultiFrameImageStorage};
    return {ImportFormat::Auto, "US", uids::UltrasoundImageStorage};
}

// The modality of a 16-bit grey picture: the X-ray modality the options name (digital
// radiography under its current code), else "other".
QString ModalityOfGreyPicture(const QString& optionsModality) {
    const QString code = optionsModality.trimmed().toUpper();
    if (code == QLatin1String("CR") || code == QLatin1String("DX"))
        return code;
    if (code == QLatin1String("DR"))
        return QStringLiteral("DX");
    return QStringLiteral("OT");
}

// A study's number for the people who read it: the moment it was started, which the images of
// one study share and a workstation does not start twice.
QString StudyIdOf(const QString& studyDate, const QString& studyTime) {
    const QString id = studyDate.mid(2, 6) + studyTime.left(6);
    for (const QChar c : id)
        if (!c.isDigit())
            return {};
    return id;
}

// Type 2 attributes of the modules every created object has: present, empty when unknown, so
// that archives that check the object accept it.
void AddRequiredEmptyAttributes(DicomImage& image) {
    const Tag emptyWhenAbsent[] = {tags::AccessionNumber, order::ReferringPhysicianName, kStudyId,
                                   Tag{0x0020, 0x0020} /* patient orientation */};
    for (Tag tag : emptyWhenAbsent)
        if (!image.exists(tag))
            image.setText(tag, QString());
    ApplyLateralityRule(image);
    if (!image.exists(tags::ImageType))
        image.setText(tags::ImageType, QStringLiteral("ORIGINAL\\PRIMARY"));
}

} // namespace

QString PixelAspectRatioOfCaptureFormat(const QSize& size) {
    if (size.width() != 704 && size.width() != 720)
        return {};
    if (size.height() == 576)
        return QStringLiteral("11\\12");
    if (size.height() == 480)
        return QStringLiteral("11\\10");
    return {};
}

QString SourceExtensionOf(const QString& path) {
    const QString name = QFileInfo(path).fileName();
    const qsizetype dot = name.lastIndexOf(QLatin1Char('.'));
    return (dot < 0 ? name : name.mid(dot + 1)).toUpper();
}

std::unique_ptr<DicomImage> CreateDicomImage(const QString& sourcePath, qint16 acquisitionNumber,
                                             qint16 seriesNumber, const QString& studyUid,
                                             const QString& seriesUid, const QString& seriesDate,
                                             const QString& seriesTime, const PatientInfo& patient,
                                             const ImageCreationContext& context,
                                             const UidGenerator& uids, Log& log,
                                             QString* sourceExtension, DicomError* failure) {
    const QString location = QStringLiteral("MainForm CreateDicomImage");
    const QString extension = SourceExtensionOf(sourcePath);
    if (sourceExtension)
        *sourceExtension = extension;
    const SourceKind kind = KindOf(extension);
    const QDateTime now =
        context.contentDateTime.isValid() ? context.contentDateTime : QDateTime::currentDateTime();
    const QString contentDate = now.toString(QStringLiteral("yyyyMMdd"));
    const QString contentTime = now.toString(QStringLiteral("HHmmss"));

    auto image = std::make_unique<DicomImage>();
    image->setStudyInstanceUid(studyUid);
    image->setSeriesInstanceUid(seriesUid);
    image->setSopInstanceUid(uids.newUid());

    DicomError error;
    auto fail = [&](const QString& where) {
        log.LogError(error.number, error.description, where);
        if (failure)
            *failure = error;
        return nullptr;
    };
    if (!QFileInfo::exists(sourcePath)) {
        error.set(0,
                  QStringLiteral("File does not exists ") + sourcePath +
                      QStringLiteral(" (import failed)"),
                  DicomFailure::CannotRead);
        return fail(QStringLiteral("CreateDicomImage"));
    }
    ImportLimits limits;
    limits.maxPictureSide = context.maxPictureSide;
    if (!ImportFile(*image, sourcePath, kind.format, limits, error))
        return fail(location);
    // A file without a known extension may turn out to be a movie.
    const bool movie = image->isMovie();
    const SourceKind stored = movie ? KindOf(QStringLiteral("MPG")) : kind;

    image->setPatientName(PatientNameOf(patient));
    image->setPatientId(patient.patientId);
    image->setPatientBirthDate(patient.birthDate);
    image->setPatientSex(patient.sex.trimmed());
    if (!patient.accessionNumber.isEmpty())
        image->setText(tags::AccessionNumber, patient.accessionNumber);
    if (!patient.bodyPart.isEmpty())
        image->setText(tags::BodyPartExamined, BodyPartCode(patient.bodyPart));
    if (!patient.description.isEmpty())
        image->setText(tags::StudyDescription, patient.description);

    bool ok = PutStudyOrder(*image, context.order, &error);
    auto put = [&](Tag tag, const QString& value) {
        ok = image->setText(tag, value, &error) && ok;
    };
    put(tags::StudyDate, context.studyDate);
    put(tags::SeriesDate, seriesDate);
    put(tags::AcquisitionDate, contentDate);
    put(tags::ContentDate, contentDate);
    put(tags::StudyTime, context.studyTime);
    put(tags::SeriesTime, seriesTime);
    put(tags::AcquisitionTime, contentTime);
    put(tags::ContentTime, contentTime);
    put(tags::InstitutionName, patient.institutionName);
    put(tags::PrivateCreator, QString::fromLatin1(kPrivateCreatorName));
    put(tags::OriginalMark, QString::fromLatin1(kOriginalMarkValue));
    ok = image->setInt16(tags::SeriesNumber, seriesNumber, &error) && ok;
    ok = image->setInt16(tags::AcquisitionNumber, acquisitionNumber, &error) && ok;
    ok = image->setInt16(tags::InstanceNumber, acquisitionNumber, &error) && ok;
    // A physical spacing is written only where it is known: the detector's pitch for its own
    // frames. A picture or video frame has none (an archive's viewer would measure with an
    // invented scale); analogue video keeps the shape of its pixels as Pixel Aspect Ratio.
    const QString pitch = context.pixelPitch.trimmed();
    if (context.detectorFrame && !pitch.isEmpty()) {
        const QString spacing =
            pitch.contains(QLatin1Char('\\')) ? pitch : pitch + QLatin1Char('\\') + pitch;
        // The detector's frames are secondary captures: their class holds Pixel Spacing, not
        // the Imager Pixel Spacing of the X-ray classes.
        put(tags::PixelSpacing, spacing);
    } else if (!image->exists(tags::PixelAspectRatio) &&
               QSize(image->columns(), image->rows()) == context.captureFormat) {
        const QString aspect = PixelAspectRatioOfCaptureFormat(context.captureFormat);
        if (!aspect.isEmpty())
            put(tags::PixelAspectRatio, aspect);
    }
    put(kManufacturer, QStringLiteral("Torvelle"));
    put(kSoftwareVersions, QStringLiteral(TORVELLE_SOFTWARE_VERSION));
    if (!image->exists(kStudyId))
        put(kStudyId, StudyIdOf(context.studyDate, context.studyTime));
    ok = image->setInt32(tags::WindowCenter, image->display().windowLevel, &error) && ok;
    ok = image->setInt32(tags::WindowWidth, image->display().windowWidth, &error) && ok;
    put(tags::Modality, QString::fromLatin1(stored.modality));
    put(tags::SopClassUid, QString::fromLatin1(stored.sopClass));
    // The ultrasound image class holds 8-bit pixels only; a 16-bit grey picture (the flat-panel
    // detector's) is kept whole as a secondary capture rather than cut down to 8 bits.
    if (!movie && image->text(tags::BitsAllocated) == QLatin1String("16")) {
        put(tags::SopClassUid, QString::fromLatin1(uids::SecondaryCaptureImageStorage));
        put(Tag{0x0008, 0x0064}, QStringLiteral("WSD")); // conversion type: workstation
        // Not an ultrasound image: the detector's frames and 16-bit pictures come from X-ray.
        put(tags::Modality, ModalityOfGreyPicture(context.xrayModality));
    }
    // A movie plays at its stream's own rate (written by the import); the capture's rate only
    // stands in for a stream that does not say.
    if (movie && !image->exists(tags::FrameTime)) {
        const double rate = context.captureFrameRate;
        put(tags::FrameTime,
            QString::number(rate > 0 && std::isfinite(rate) ? 1000.0 / rate : 0.0, 'f', 6));
    }
    AddRequiredEmptyAttributes(*image);
    if (!ok)
        return fail(location);
    return image;
}

QString TransferSyntaxForCreatedImage(const DicomImage& image) {
    if (image.isMovie())
        return image.transferSyntax();
    return QString::fromLatin1(uids::ExplicitVrLittleEndian);
}

} // namespace torvelle
