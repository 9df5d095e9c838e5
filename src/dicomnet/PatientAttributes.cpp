// The patient's data as the attributes every image of this workstation carries.
#include "dicomnet/PatientAttributes.h"

#include "dicomnet/DicomImage.h"

#include <QStringList>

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

} // namespace torvelle
