// The worklist dialog opened over the main window, and Apply of the chosen answer.
#include "app/WorklistWiring.h"

#include "app/Workstation.h"
#include "dicomnet/UidGenerator.h"
#include "dicomnet/net/WorklistQuery.h"
#include "dicomnet/ui/WorklistForm.h"
#include "study/StudyController.h"

namespace torvelle {

namespace {

// The row's values into the field list, in the order the list is filled.
void FillPatientFields(PatientFieldModel& fields, const PatientInfo& patient) {
    fields.setValue(PatientField::PatientId, patient.patientId);
    fields.setValue(PatientField::OwnerName, patient.ownerName);
    fields.setValue(PatientField::PatientName, patient.patientName);
    fields.setValue(PatientField::BirthDate, patient.birthDate);
    fields.setValue(PatientField::Sex, patient.sex);
    fields.setValue(PatientField::AccessionNumber, patient.accessionNumber);
    fields.setValue(PatientField::BodyPart, patient.bodyPart);
}

// The images of the examination join the study the order system made for it, so the archive
// puts them together; its date and time come with it. Without one the study is new, from now.
void StartStudyOfEntry(const WorklistEntry& entry, PatientSession& session,
                       const UidGenerator& uids) {
    const QDateTime now = session.now();
    const bool ordered = !entry.studyInstanceUid.isEmpty();
    const bool dated = ordered && !entry.studyDate.isEmpty();
    session.StartOrderedStudy(ordered ? entry.studyInstanceUid : uids.newUid(),
                              dated ? entry.studyDate : now.toString(QStringLiteral("yyyyMMdd")),
                              dated ? entry.studyTime : now.toString(QStringLiteral("HHmmss")),
                              StudyOrderFromWorklistEntry(entry));
}

} // namespace

void OpenWorklist(QWidget* owner, Workstation& ws, StudyController& study, JobRunner& runner,
                  NetworkLog& networkLog, const QString& caption) {
    WorklistForm form({ws.settings, *ws.store, ws.log, ws.language, ws.messages, networkLog,
                       ws.paths.logs(), ws.program.appTitle, caption},
                      WorklistForm::MessageBoxPrompts(), runner, owner);
    if (form.exec() != QDialog::Accepted || !form.chosenEntry())
        return;
    ApplyWorklistEntry(*form.chosenEntry(), ws, study);
}

void ApplyWorklistEntry(const WorklistEntry& entry, Workstation& ws, StudyController& study) {
    PatientSession& session = ws.patient;
    study.clearStudy();
    session.ClearTextFields();
    session.CurrentStudyUID.clear();
    FillPatientFields(session.fields(), PatientFromWorklistEntry(entry));
    session.AddPatient2Database();
    StartStudyOfEntry(entry, session, UidGenerator(ws.settings.uidRoot));
}

QString WorklistCaption(const QString& menuText) {
    QString caption = menuText;
    caption.remove(QLatin1Char('&'));
    if (caption.endsWith(QLatin1String("...")))
        caption.chop(3);
    return caption.trimmed();
}

} // namespace torvelle
