// The image data update: patient data and the shown image's display state into an image in
// memory.
#include "study/UpdateDicomImages.h"

#include "core/Log.h"
#include "dicomnet/DicomImage.h"
#include "dicomnet/PatientAttributes.h"
#include "viewer/Viewer.h"

namespace torvelle {

namespace {

const QString kLocation = QStringLiteral("Mainform UpdateDicomImages");

// Writes value unless it is empty: a field the current patient leaves empty says nothing new
// about the image, and must not blank what the image was made with.
bool WriteKnown(DicomImage& image, Tag tag, const QString& value, DicomError& error) {
    return value.trimmed().isEmpty() || image.setText(tag, value, &error);
}

bool WritePatient(DicomImage& image, const ImageUpdate& update, DicomError& error) {
    const PatientInfo& patient = update.patient;
    const bool ordered = !update.orderedStudyUid.isEmpty() && !update.orderAccession.isEmpty() &&
                         image.studyInstanceUid().trimmed() == update.orderedStudyUid;
    const bool named = !patient.ownerName.trimmed().isEmpty() ||
                       !patient.patientName.trimmed().isEmpty() ||
                       !patient.middleName.trimmed().isEmpty();
    if (!WriteKnown(image, tags::PatientId, patient.patientId, error) ||
        (named && !image.setText(tags::PatientName, PatientNameOf(patient), &error)))
        return false;
    // The birth date as the operator typed it; a text that is no date leaves it empty, as at the
    // making of the image.
    if (!patient.birthDate.trimmed().isEmpty())
        image.setPatientBirthDate(patient.birthDate);
    const std::pair<Tag, QString> rest[] = {
        {tags::PatientSex, patient.sex.trimmed()},
        {tags::StudyDescription, patient.description},
        {tags::AccessionNumber, ordered ? update.orderAccession : patient.accessionNumber},
        {tags::BodyPartExamined, BodyPartCode(patient.bodyPart)},
    };
    for (const auto& [tag, value] : rest)
        if (!WriteKnown(image, tag, value, error))
            return false;
    // A new body part may be paired where the old one was not, or the other way round.
    ApplyLateralityRule(image);
    return true;
}

void WriteShownState(DicomImage& image, const ImageDisplay& shown) {
    ImageDisplay& display = image.display();
    display.windowWidth = shown.windowWidth;
    display.windowLevel = shown.windowLevel;
    display.inverted = shown.inverted;
    display.edgeStrength = shown.edgeStrength;
    display.edgeLength = shown.edgeLength;
    display.rotationState = shown.rotationState;
    display.flipState = shown.flipState;
    image.storeDisplayAttributes();
}

} // namespace

ImageUpdate ImageUpdateFor(const PatientInfo& patient, const Viewer& mainViewer) {
    ImageUpdate update{patient, std::nullopt};
    const ViewerImagePtr first = mainViewer.image(1);
    if (first && !first->isEmpty())
        update.shown = ShownImageState{first->dicom().sopInstanceUid(), first->display()};
    return update;
}

ImageUpdate ImageUpdateFor(const PatientInfo& patient, const Viewer& mainViewer,
                           const QString& currentStudyUid, const StudyOrder& order) {
    ImageUpdate update = ImageUpdateFor(patient, mainViewer);
    if (!order.isEmpty()) {
        update.orderedStudyUid = currentStudyUid;
        update.orderAccession = order.accessionNumber;
    }
    return update;
}

bool UpdateDicomImages(DicomImage& image, const ImageUpdate& update, Log& log) {
    DicomError error;
    if (!WritePatient(image, update, error)) {
        log.LogError(error.number, error.description, kLocation);
        return false;
    }
    const QString uid = image.sopInstanceUid();
    if (!update.shown || uid.isEmpty() || uid != update.shown->sopInstanceUid)
        return true;
    if (!image.setText(tags::ImageComments, update.patient.imageComment.trimmed(), &error)) {
        log.LogError(error.number, error.description, kLocation);
        return false;
    }
    WriteShownState(image, update.shown->display);
    return true;
}

} // namespace torvelle
