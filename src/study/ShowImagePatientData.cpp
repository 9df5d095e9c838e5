#include "study/ShowImagePatientData.h"

#include "viewer/ViewerContext.h"

namespace torvelle {

PatientNameParts SplitPatientName(const QString& dicomName) {
    const QStringList parts = dicomName.split(QLatin1Char('^'));
    return {parts.value(0), parts.value(1)};
}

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
    const PatientNameParts name = SplitPatientName(image.patientName());
    row(3, name.patient);
    row(1, name.owner);
    row(4, DateText(image.patientBirthDate()));
    row(5, image.patientSex());
    row(6, image.text(tags::AccessionNumber));
    row(7, image.text(tags::BodyPartExamined));
    row(8, image.text(tags::StudyDescription));
    if (to.setComment)
        to.setComment(image.exists(tags::ImageComments) ? image.text(tags::ImageComments)
                                                        : QString());
    if (to.setCurrentStudy)
        to.setCurrentStudy(image.studyInstanceUid(), image.text(tags::StudyDate).trimmed(),
                           image.text(tags::StudyTime).trimmed());
    if (to.setCaption)
        to.setCaption(image.patientId(), name.owner, name.patient);
    if (to.addPatientToDatabase)
        to.addPatientToDatabase();
}

} // namespace torvelle
