// The patient's data as the attributes every image of this workstation carries.
#include "dicomnet/PatientAttributes.h"

#include "dicomnet/DicomImage.h"

#include <QStringList>
#include <optional>

namespace torvelle {

QString PatientNameOf(const PatientInfo& patient) {
    QString name = patient.ownerName + QLatin1Char('^') + patient.patientName;
    if (!patient.middleName.isEmpty())
        name += QLatin1Char('^') + patient.middleName;
    return name;
}

QString BodyPartCode(const QString& bodyPart) {
    QString code = bodyPart.trimmed().toUpper().left(16);
    for (QChar& c : code)
        if (!((c >= QLatin1Char('A') && c <= QLatin1Char('Z')) ||
              (c >= QLatin1Char('0') && c <= QLatin1Char('9')) || c == QLatin1Char(' ')))
            c = QLatin1Char('_');
    return code;
}

bool IsUnpairedBodyPart(const QString& code) {
    static const QStringList kUnpaired =
        QStringLiteral("ABDOMEN ABDOMENPELVIS AORTA BACK BLADDER BRAIN CEREBELLUM CERVIX CHEST "
                       "CHESTABDOMEN CHESTABDPELVIS CIRCLEOFWILLIS COCCYX COLON CORONARYARTERY "
                       "CSPINE CTSPINE DUODENUM ESOPHAGUS FACE GALLBLADDER HEAD HEADNECK HEART "
                       "ILEUM ILIUM JAW JEJUNUM LARYNX LIVER LSPINE LSSPINE MAXILLA MEDIASTINUM "
                       "MOUTH NECK NECKCHEST NECKCHESTABDOMEN NECKCHESTABDPELV NOSE PANCREAS "
                       "PELVIS PENIS PHARYNX PROSTATE RECTUM SCALP SKULL SPINE SPLEEN STERNUM "
                       "STOMACH THYMUS THYROID TLSPINE TONGUE TRACHEA TSPINE URETER URETHRA "
                       "UTERUS VAGINA VULVA WHOLEBODY")
            .split(QLatin1Char(' '));
    return kUnpaired.contains(code);
}

void ApplyLateralityRule(DicomImage& image) {
    if (IsUnpairedBodyPart(image.text(tags::BodyPartExamined)))
        image.remove(tags::Laterality);
    else if (!image.exists(tags::Laterality))
        image.setText(tags::Laterality, QString());
}

namespace {

DicomAttribute TextAttribute(Tag tag, const QString& value) {
    return {tag, {}, {}, DicomValue::fromText(value)};
}

// The order's two IDs as one item of the Request Attributes Sequence, each only when sent: an
// ID there must not be empty.
bool PutRequestAttributes(DicomImage& image, const StudyOrder& order, DicomError* error) {
    DicomItem request;
    // In ascending tag order, as an item holds them.
    if (!order.scheduledProcedureStepId.isEmpty())
        request.attributes.push_back(
            TextAttribute(order::ScheduledProcedureStepId, order.scheduledProcedureStepId));
    if (!order.requestedProcedureId.isEmpty())
        request.attributes.push_back(
            TextAttribute(order::RequestedProcedureId, order.requestedProcedureId));
    if (request.attributes.empty())
        return true;
    return image.setSequence(order::RequestAttributesSequence, {request}, error);
}

} // namespace

// What a study started from the worklist adds to each of its images. A species makes the
// patient an animal for the archive's checks, and an animal's patient module has breed, breed
// registration, responsible person and organisation and neutering present (empty when unknown);
// a responsible person needs a role, for an animal its owner unless the order says otherwise. A
// breed without a species cannot be written validly (the species would have to be made up) and
// is left out.
bool PutStudyOrder(DicomImage& image, const StudyOrder& order, DicomError* error) {
    if (order.isEmpty())
        return true;
    bool ok = PutRequestAttributes(image, order, error);
    auto put = [&](Tag tag, const QString& value) { ok = image.setText(tag, value, error) && ok; };
    auto putEmptySequence = [&](Tag tag) { ok = image.setSequence(tag, {}, error) && ok; };
    if (!order.accessionNumber.isEmpty())
        put(tags::AccessionNumber, order.accessionNumber);
    if (!order.referringPhysicianName.isEmpty())
        put(order::ReferringPhysicianName, order.referringPhysicianName);
    const bool animal = !order.patientSpeciesDescription.isEmpty();
    if (animal) {
        put(order::PatientSpeciesDescription, order.patientSpeciesDescription);
        put(order::PatientBreedDescription, order.patientBreedDescription);
        putEmptySequence(order::PatientBreedCodeSequence);
        putEmptySequence(order::BreedRegistrationSequence);
        put(order::ResponsibleOrganization, QString());
        put(order::PatientSexNeutered, QString());
    }
    if (animal || !order.responsiblePerson.isEmpty())
        put(order::ResponsiblePerson, order.responsiblePerson);
    if (!order.responsiblePerson.isEmpty())
        put(order::ResponsiblePersonRole, order.responsiblePersonRole.isEmpty()
                                              ? QStringLiteral("OWNER")
                                              : order.responsiblePersonRole);
    return ok;
}

StudyOrder StudyOrderOf(const DicomImage& image) {
    StudyOrder order;
    if (const std::optional<DicomAttribute> request =
            image.attribute(order::RequestAttributesSequence);
        request && !request->value.items.empty()) {
        for (const DicomAttribute& a : request->value.items.front().attributes) {
            if (a.tag == order::ScheduledProcedureStepId)
                order.scheduledProcedureStepId = a.value.text.trimmed();
            else if (a.tag == order::RequestedProcedureId)
                order.requestedProcedureId = a.value.text.trimmed();
        }
    }
    order.referringPhysicianName = image.text(order::ReferringPhysicianName).trimmed();
    order.patientSpeciesDescription = image.text(order::PatientSpeciesDescription).trimmed();
    order.patientBreedDescription = image.text(order::PatientBreedDescription).trimmed();
    order.responsiblePerson = image.text(order::ResponsiblePerson).trimmed();
    order.responsiblePersonRole = image.text(order::ResponsiblePersonRole).trimmed();
    if (order.isEmpty())
        return {};
    order.accessionNumber = image.text(tags::AccessionNumber).trimmed();
    return order;
}

} // namespace torvelle
