#include "study/ShowImagePatientData.h"

#include "database/DateText.h"
#include "dicomnet/PatientAttributes.h"
#include "viewer/ViewerContext.h"

#include <QCryptographicHash>
#include <QScopeGuard>

namespace torvelle {

namespace {
// The stored date of birth in the one form the field list and the patient dialog keep, so that
// it reads back as the same day whatever the machine's or the interface's language.
QString BirthDateRowText(const QString& dicomDate) {
    const QDate date = QDate::fromString(dicomDate.trimmed(), QStringLiteral("yyyyMMdd"));
    return date.isValid() ? BirthDateText(date) : dicomDate.trimmed();
}
} // namespace

QString PatientIdOf(const DicomImage& image) {
    const QString id = image.patientId().trimmed();
    if (!id.isEmpty())
        return id;
    // The same patient (name and date of birth) gets the same ID whenever one of its images is
    // shown, so all of them are found under one patient.
    const QByteArray who =
        (image.patientName().trimmed() + QLatin1Char('|') + image.patientBirthDate().trimmed())
            .toUtf8();
    const QByteArray hash = QCryptographicHash::hash(who, QCryptographicHash::Sha256).toHex();
    return QStringLiteral("NOID-") + QString::fromLatin1(hash.left(10)).toUpper();
}

PatientNameParts SplitPatientName(const QString& dicomName) {
    const QStringList parts = dicomName.split(QLatin1Char('^'));
    return {parts.value(0), parts.value(1)};
}

void ShowImagePatientData(ViewerContext& viewer, const PatientTakeover& to, Takeover takeover) {
    const auto tell = qScopeGuard([&to] {
        if (to.shown)
            to.shown();
    });
    if (viewer.mainViewer().count() == 0)
        return;
    const ViewerImagePtr selected = viewer.SelectedImage();
    if (!selected || selected->isEmpty())
        return;
    const DicomImage& image = selected->dicom();
    const PatientNameParts name = SplitPatientName(image.patientName());
    const QString patientId = PatientIdOf(image);
    const QString comment =
        image.exists(tags::ImageComments) ? image.text(tags::ImageComments) : QString();
    if (takeover == Takeover::OfTheCurrentPatient && to.isAnotherPatient &&
        to.isAnotherPatient(patientId, name.owner, name.patient)) {
        if (to.setComment)
            to.setComment(comment);
        return;
    }
    auto row = [&](int n, const QString& value) {
        if (to.setRow)
            to.setRow(n, value);
    };
    row(2, patientId);
    row(3, name.patient);
    row(1, name.owner);
    row(4, BirthDateRowText(image.patientBirthDate()));
    row(5, image.patientSex());
    row(6, image.text(tags::AccessionNumber));
    const QString bodyPart = image.text(tags::BodyPartExamined);
    row(7, to.bodyPartName ? to.bodyPartName(bodyPart) : bodyPart);
    row(8, image.text(tags::StudyDescription));
    if (to.setComment)
        to.setComment(comment);
    if (to.setCurrentStudy)
        to.setCurrentStudy({image.studyInstanceUid(), image.text(tags::StudyDate).trimmed(),
                            image.text(tags::StudyTime).trimmed(), StudyOrderOf(image)});
    if (to.setCaption)
        to.setCaption(patientId, name.owner, name.patient);
    if (to.addPatientToDatabase)
        to.addPatientToDatabase(patientId != image.patientId().trimmed());
}

} // namespace torvelle
