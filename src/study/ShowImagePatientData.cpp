#include "study/ShowImagePatientData.h"

#include "database/DateText.h"
#include "viewer/ViewerContext.h"

namespace torvelle {

namespace {
// The stored date of birth in the one form the field list and the patient dialog keep, so that
// it reads back as the same day whatever the machine's or the interface's language.
QString BirthDateRowText(const QString& dicomDate) {
    const QDate date = QDate::fromString(dicomDate.trimmed(), QStringLiteral("yyyyMMdd"));
    return date.isValid() ? BirthDateText(date) : dicomDate.trimmed();
}
} // namespace

void ShowImagePatientData(ViewerContext& viewer, const PatientTakeover& to) {
    if (viewer.mainViewer().count() == 0)
        return;
    const ViewerImagePtr selected = viewer.SelectedImage();
    if (!selected || selected->isEmpty())
        return;
    const DicomImage& image = selected->dicom();
    auto row = [&](int n, const QString& value) {
        if (to.setRow)
            to.setRow(n, value);
    };
    row(2, image.patientId());
    const QStringList name = image.patientName().split(QLatin1Char('^'));
    const bool twoNames = name.size() >= 2;
    if (twoNames) {
        row(3, name[1]);
        row(1, name[0]);
    }
    row(4, BirthDateRowText(image.patientBirthDate()));
    row(5, image.patientSex());
    row(6, image.text(tags::AccessionNumber));
    row(7, image.text(tags::BodyPartExamined));
    row(8, image.text(tags::StudyDescription));
    if (to.setComment)
        to.setComment(image.exists(tags::ImageComments) ? image.text(tags::ImageComments)
                                                        : QString());
    if (to.setCurrentStudyUid)
        to.setCurrentStudyUid(image.studyInstanceUid());
    if (twoNames && to.setCaption)
        to.setCaption(image.patientId(), name[0], name[1]);
    if (to.addPatientToDatabase)
        to.addPatientToDatabase();
}

} // namespace torvelle
