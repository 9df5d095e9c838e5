#include "study/CutRoi.h"

#include "core/Log.h"
#include "dicomnet/DicomImage.h"
#include "dicomnet/UidGenerator.h"
#include "viewer/DisplayWindow.h"

#include <QStringList>
#include <algorithm>
#include <cmath>

namespace torvelle {

namespace {

const QString kLocation = QStringLiteral("CutROI");

constexpr Tag kConversionType{0x0008, 0x0064};
constexpr Tag kSourceImageSequence{0x0008, 0x2112};
constexpr Tag kDerivationDescription{0x0008, 0x2111};
constexpr Tag kReferencedSopClass{0x0008, 0x1150};
constexpr Tag kReferencedSopInstance{0x0008, 0x1155};
constexpr Tag kReferencedFrameNumber{0x0008, 0x1160};
constexpr Tag kLaterality{0x0020, 0x0060};
constexpr Tag kBodyPartExamined{0x0018, 0x0015};
constexpr Tag kRescaleIntercept{0x0028, 0x1052};
constexpr Tag kRescaleType{0x0028, 0x1054};

// Type 2 attributes of the modules every image class has (patient, study, series, equipment,
// image): a file dropped from elsewhere may lack them, and the cut must still be valid.
constexpr Tag kPresentEvenIfEmpty[] = {
    tags::PatientName,     tags::PatientId,    tags::PatientBirthDate, tags::PatientSex,
    tags::StudyDate,       tags::StudyTime,    {0x0008, 0x0090}, // referring physician
    {0x0020, 0x0010},                                            // study ID
    tags::AccessionNumber, tags::SeriesNumber, {0x0008, 0x0070}, // manufacturer
    tags::InstanceNumber,  {0x0020, 0x0020},                     // patient orientation
};

// Body parts that are no pair: their images carry no laterality, not even an empty one. Every
// other body part, and none at all, needs one (empty when unknown).
constexpr const char* kUnpairedBodyParts[] = {"ABDOMEN",
                                              "ABDOMENPELVIS",
                                              "AORTA",
                                              "BLADDER",
                                              "BRAIN",
                                              "CERVIX",
                                              "CHEST",
                                              "CHESTABDOMEN",
                                              "CHESTABDPELVIS",
                                              "COCCYX",
                                              "COLON",
                                              "CSPINE",
                                              "CTSPINE",
                                              "DUODENUM",
                                              "ESOPHAGUS",
                                              "GALLBLADDER",
                                              "HEAD",
                                              "HEADNECK",
                                              "HEART",
                                              "JAW",
                                              "LARYNX",
                                              "LIVER",
                                              "LSPINE",
                                              "LSSPINE",
                                              "MEDIASTINUM",
                                              "NECK",
                                              "NECKCHEST",
                                              "NECKCHESTABDOMEN",
                                              "NECKCHESTABDPELV",
                                              "NOSE",
                                              "PANCREAS",
                                              "PELVIS",
                                              "PHARYNX",
                                              "PROSTATE",
                                              "RECTUM",
                                              "SKULL",
                                              "SPINE",
                                              "SPLEEN",
                                              "SSPINE",
                                              "STERNUM",
                                              "STOMACH",
                                              "THYROID",
                                              "TLSPINE",
                                              "TRACHEA",
                                              "TSPINE",
                                              "UTERUS",
                                              "WHOLEBODY"};

// What only a moving picture has; a still cut from a movie keeps none of it.
constexpr Tag kMovieAttributes[] = {
    {0x0008, 0x2142}, // start trim
    {0x0008, 0x2143}, // stop trim
    {0x0008, 0x2144}, // recommended display frame rate
    {0x0018, 0x0040}, // cine rate
    {0x0018, 0x0072}, // effective duration
    {0x0018, 0x1063}, // frame time
    {0x0018, 0x1065}, // frame time vector
    {0x0018, 0x1066}, // frame delay
    {0x0018, 0x1067}, // image trigger delay
    {0x0018, 0x1242}, // actual frame duration
    {0x0018, 0x1244}, // preferred playback sequencing
    {0x0028, 0x0008}, // number of frames
    {0x0028, 0x0009}, // frame increment pointer
};

int Whole(double v) {
    // A half goes to the even neighbour, as the display's own conversions do.
    return int(std::nearbyint(v));
}

// The class that can hold the cut: the ultrasound image class holds 8-bit grey and colour
// pixels; the X-ray, CT and MR classes need acquisition data (tube voltage, patient position,
// sequence) a cut cannot have. Everything else becomes a secondary capture, as image creation
// keeps 16-bit pictures.
QString ClassFor(const QString& configured, const DicomImage& cut) {
    const bool eightBit = cut.text(tags::BitsAllocated) == QLatin1String("8");
    if (configured == QLatin1String(uids::UltrasoundImageStorage) && eightBit)
        return configured;
    return QString::fromLatin1(uids::SecondaryCaptureImageStorage);
}

// The modality the class allows: an ultrasound image is "US"; a secondary capture takes the
// configured code when it is one.
QString ModalityFor(const QString& sopClass, const QString& configured) {
    if (sopClass == QLatin1String(uids::UltrasoundImageStorage))
        return QStringLiteral("US");
    static const QStringList kCodes = {
        QStringLiteral("CR"), QStringLiteral("CT"), QStringLiteral("DX"), QStringLiteral("MG"),
        QStringLiteral("MR"), QStringLiteral("NM"), QStringLiteral("OT"), QStringLiteral("PT"),
        QStringLiteral("RF"), QStringLiteral("US"), QStringLiteral("XA"), QStringLiteral("XC")};
    const QString code = configured.trimmed().toUpper();
    return kCodes.contains(code) ? code : QStringLiteral("OT");
}

DicomAttribute Attribute(Tag tag, const char* vr, const QString& value) {
    return {tag, QString::fromLatin1(vr), QString(), DicomValue::fromText(value)};
}

void ReferenceSource(DicomImage& cut, const DicomImage& source, int frame) {
    DicomItem item;
    item.attributes.push_back(Attribute(kReferencedSopClass, "UI", source.sopClassUid().trimmed()));
    item.attributes.push_back(
        Attribute(kReferencedSopInstance, "UI", source.sopInstanceUid().trimmed()));
    if (source.frameCount() > 1)
        item.attributes.push_back(
            Attribute(kReferencedFrameNumber, "IS", QString::number(frame + 1)));
    cut.setSequence(kSourceImageSequence, {item});
    cut.setText(kDerivationDescription, QStringLiteral("Region of interest at full resolution"));
}

// The "Original" mark belongs to our private block; another maker's block in the same group
// is left as it is.
void EmptyOriginalMark(DicomImage& cut) {
    if (cut.text(tags::PrivateCreator).trimmed() == QLatin1String(kPrivateCreatorName))
        cut.setText(tags::OriginalMark, QString());
}

// The inversion of the moment goes with the window: the copied private block holds the one of
// the source's last save. A file without a private block gets ours for it; another maker's
// block in the same group is not ours to write into.
void KeepInversion(DicomImage& cut, bool inverted) {
    const QString creator = cut.text(tags::PrivateCreator).trimmed();
    if (creator.isEmpty() && !inverted)
        return;
    if (creator.isEmpty())
        cut.setText(tags::PrivateCreator, QString::fromLatin1(kPrivateCreatorName));
    else if (creator != QLatin1String(kPrivateCreatorName))
        return;
    cut.setInt16(tags::InversionState, inverted ? 1 : 0);
}

bool Unpaired(const QString& bodyPart) {
    for (const char* part : kUnpairedBodyParts)
        if (bodyPart == QLatin1String(part))
            return true;
    return false;
}

// What the modules of every class need of a copy of any source.
void CompleteForItsClass(DicomImage& cut, const QString& sourceModality) {
    for (Tag tag : kPresentEvenIfEmpty)
        if (!cut.exists(tag))
            cut.setText(tag, QString());
    const bool hasLaterality = cut.exists(kLaterality);
    const bool emptyLaterality = cut.text(kLaterality).trimmed().isEmpty();
    if (Unpaired(cut.text(kBodyPartExamined).trimmed())) {
        if (hasLaterality && emptyLaterality)
            cut.remove(kLaterality);
    } else if (!hasLaterality) {
        cut.setText(kLaterality, QString());
    }
    // A secondary capture with a rescale says what the rescaled values are.
    if (cut.exists(kRescaleIntercept) && cut.text(kRescaleType).trimmed().isEmpty())
        cut.setText(kRescaleType, sourceModality.trimmed() == QLatin1String("CT")
                                      ? QStringLiteral("HU")
                                      : QStringLiteral("US"));
}

CutResult Fail(CutResult result, const QString& error, Log& log) {
    result.image.reset();
    result.error = error;
    log.LogError(-1, error, kLocation);
    return result;
}

} // namespace

QRect ClampCutRectangle(const QRect& drawn, const ViewTransform& view) {
    const QRect r = drawn.normalized();
    int left = r.left(), top = r.top(), width = r.width(), height = r.height();
    const int x0 = -view.scrollX;
    const int y0 = -view.scrollY;
    const int dh = Whole(view.source.height() * view.zoom);
    const int dw = Whole(view.source.width() * (view.aspect > 0 ? view.aspect : 1) * view.zoom);
    if (left < x0) {
        width += left - x0;
        left = x0;
    }
    if (top < y0) {
        height += top - y0;
        top = y0;
    }
    // With a quarter turn the screen's width is the image's height.
    const bool odd = view.rotation & 1;
    height = std::min(height, odd ? dw : dh);
    width = std::min(width, odd ? dh : dw);
    return QRect(left, top, std::max(0, width), std::max(0, height));
}

QRect CutRectangleInImage(const QRect& panelRect, const ViewTransform& view) {
    if (panelRect.isEmpty())
        return {};
    const QPointF a = PanelToSource(view, panelRect.topLeft());
    const QPointF b = PanelToSource(
        view, QPointF(panelRect.left() + panelRect.width(), panelRect.top() + panelRect.height()));
    const int x0 = Whole(std::min(a.x(), b.x())), x1 = Whole(std::max(a.x(), b.x()));
    const int y0 = Whole(std::min(a.y(), b.y())), y1 = Whole(std::max(a.y(), b.y()));
    return QRect(QPoint(x0, y0), QPoint(x1 - 1, y1 - 1)) & QRect(QPoint(0, 0), view.source);
}

void RemoveShutterAttributes(DicomImage& image) {
    for (std::uint16_t element : {0x1600, 0x1602, 0x1604, 0x1606, 0x1608, 0x1610, 0x1612, 0x1620})
        image.remove(Tag{0x0018, element});
}

CutResult CutROI(const RoiRequest& request, const CutSettings& settings, const UidGenerator& uids,
                 Log& log) {
    CutResult result;
    if (!request.source || request.source->isEmpty())
        return Fail(std::move(result), QStringLiteral("No image under the rectangle"), log);
    const ViewerImage& source = *request.source;
    // Drawn in viewer pixels; the clamping rules are written for the source's panel.
    const QRect inPanel = request.drawn.normalized().translated(-request.panel.topLeft());
    ViewTransform view = request.view;
    view.source = source.size();
    result.sourceRect = CutRectangleInImage(ClampCutRectangle(inPanel, view), view);
    if (result.sourceRect.isEmpty())
        return Fail(std::move(result), QStringLiteral("The rectangle lies outside the image"), log);

    DicomError error;
    const QRect& r = result.sourceRect;
    result.image = source.dicom().subImage(r.x(), r.y(), r.width(), r.height(), 1.0,
                                           std::max(0, request.frame), &error);
    if (!result.image)
        return Fail(std::move(result),
                    QStringLiteral("Cannot cut the image: %1").arg(error.description), log);
    DicomImage& cut = *result.image;
    RemoveShutterAttributes(cut);
    for (Tag tag : kMovieAttributes)
        cut.remove(tag);
    EmptyOriginalMark(cut);
    if (cut.studyInstanceUid().trimmed().isEmpty())
        cut.setStudyInstanceUid(uids.newUid());
    if (cut.seriesInstanceUid().trimmed().isEmpty())
        cut.setSeriesInstanceUid(uids.newUid());
    const ImageDisplay& d = source.display();
    cut.setInt32(tags::WindowCenter, d.windowLevel);
    cut.setInt32(tags::WindowWidth, WindowWidthMagnitude(d));
    KeepInversion(cut, IsInverted(d));
    const QString sopClass = ClassFor(settings.sopClass.trimmed(), cut);
    result.classChanged = sopClass != settings.sopClass.trimmed();
    cut.setText(tags::SopClassUid, sopClass);
    cut.setText(tags::Modality, ModalityFor(sopClass, settings.modality));
    if (sopClass == QLatin1String(uids::SecondaryCaptureImageStorage) &&
        cut.text(kConversionType).trimmed().isEmpty())
        cut.setText(kConversionType, QStringLiteral("WSD")); // made on a workstation
    cut.setText(tags::ImageType, QStringLiteral("DERIVED\\SECONDARY"));
    CompleteForItsClass(cut, source.dicom().modality());
    ReferenceSource(cut, source.dicom(), std::max(0, request.frame));
    cut.setSopInstanceUid(uids.newUid());
    return result;
}

} // namespace torvelle
