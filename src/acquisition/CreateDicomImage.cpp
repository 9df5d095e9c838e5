// Image creation: a picture or movie from outside, stamped with the patient, the study, new
// series and instance UIDs, dates and times, so that it is a valid object of its class.
#include "acquisition/CreateDicomImage.h"

#include "core/Log.h"
#include "dicomnet/DicomFiles.h"
#include "dicomnet/DicomImage.h"
#include "dicomnet/PatientAttributes.h"
#include "dicomnet/UidGenerator.h"

#include <QDateTime>
#include <QFileInfo>
#include <cmath>

namespace torvelle {

namespace {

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
    // MPEG-2 stream and so passes an archive's checks (the single-frame visible-light class with
    // Modality "PV" is refused as invalid).
    if (extension == QLatin1String("MPG"))
        return {ImportFormat::Movie, "US", uids::UltrasoundMultiFrameImageStorage};
    return {ImportFormat::Auto, "US", uids::UltrasoundImageStorage};
}

// The column spacing of pixels pitch high and shaped as aspect says (Pixel Aspect Ratio,
// vertical\horizontal): the pitch itself for square pixels.
QString ColumnSpacing(const QString& pitch, const QString& aspect) {
    const QStringList parts = aspect.split(QLatin1Char('\\'));
    bool okPitch = false, okVertical = false, okHorizontal = false;
    const double row = pitch.toDouble(&okPitch);
    const double vertical = parts.value(0).toDouble(&okVertical);
    const double horizontal = parts.value(1).toDouble(&okHorizontal);
    if (parts.size() != 2 || !okPitch || !okVertical || !okHorizontal || vertical <= 0 ||
        horizontal <= 0 || vertical == horizontal)
        return pitch;
    return QString::number(row * horizontal / vertical, 'g', 10);
}

// Type 2 attributes of the modules every created object has: present, empty when unknown, so
// that archives that check the object accept it.
void AddRequiredEmptyAttributes(DicomImage& image) {
    const Tag emptyWhenAbsent[] = {
        tags::AccessionNumber, order::ReferringPhysicianName, Tag{0x0020, 0x0010} /* study ID */,
        Tag{0x0008, 0x0070} /* manufacturer */, Tag{0x0020, 0x0020} /* patient orientation */};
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
    // Pixel Spacing holds a row and a column spacing; the one pitch serves for both, the column
    // spacing widened by the pixel aspect of analogue video. With a spacing the aspect must not
    // be given twice: Pixel Aspect Ratio stands only where there is no spacing.
    const QString pitch = context.pixelPitch.trimmed();
    const QString aspect = image->exists(tags::PixelAspectRatio)
                               ? image->text(tags::PixelAspectRatio)
                               : (QSize(image->columns(), image->rows()) == context.captureFormat
                                      ? PixelAspectRatioOfCaptureFormat(context.captureFormat)
                                      : QString());
    if (!pitch.isEmpty()) {
        image->remove(tags::PixelAspectRatio);
        put(tags::PixelSpacing, pitch.contains(QLatin1Char('\\'))
                                    ? pitch
                                    : pitch + QLatin1Char('\\') + ColumnSpacing(pitch, aspect));
    } else if (!aspect.isEmpty()) {
        put(tags::PixelAspectRatio, aspect);
    }
    ok = image->setInt32(tags::WindowCenter, image->display().windowLevel, &error) && ok;
    ok = image->setInt32(tags::WindowWidth, image->display().windowWidth, &error) && ok;
    put(tags::Modality, QString::fromLatin1(stored.modality));
    put(tags::SopClassUid, QString::fromLatin1(stored.sopClass));
    // The ultrasound image class holds 8-bit pixels only; a 16-bit grey picture (the flat-panel
    // detector's) is kept whole as a secondary capture rather than cut down to 8 bits.
    if (!movie && image->text(tags::BitsAllocated) == QLatin1String("16")) {
        put(tags::SopClassUid, QString::fromLatin1(uids::SecondaryCaptureImageStorage));
        put(Tag{0x0008, 0x0064}, QStringLiteral("WSD")); // conversion type: workstation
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
