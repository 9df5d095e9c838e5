/*
 * Holds the patient and study being worked on and registers that patient in the database. Input
 * lives in the field list and the image comment; CurrentPatient is a snapshot of both that goes
 * stale until ReadCurrentPatient runs, which AddPatient2Database does itself. HasPatient and
 * IsCurrentPatient look at the live fields instead. For the study, the UID an order was given for
 * is kept beside the public CurrentStudyUID, and the order counts only while the two agree.
 */
#include "database/PatientSession.h"

#include "core/AuditTrail.h"
#include "core/Log.h"
#include "core/Settings.h"
#include "database/DateText.h"
#include "database/PatientDatabase.h"
#include "database/Statements.h"

namespace torvelle {

namespace {
const QString kUnknown = QStringLiteral("Unknown");

QString OrUnknown(const QString& text) {
    return text.isEmpty() ? kUnknown : text;
}
} // namespace

PatientSession::PatientSession(PatientDatabase& database, const Settings& settings, Log& log,
                               AuditTrail* audit, QObject* parent)
    : QObject(parent), database_(database), settings_(settings), log_(log), audit_(audit) {}

void PatientSession::ReadCurrentPatient() {
    CurrentPatient.ownerName = fields_.value(PatientField::OwnerName);
    CurrentPatient.patientId = fields_.value(PatientField::PatientId);
    CurrentPatient.patientName = fields_.value(PatientField::PatientName);
    CurrentPatient.birthDate = fields_.value(PatientField::BirthDate);
    // Exactly one character: the first of the row, or a blank.
    CurrentPatient.sex = (fields_.value(PatientField::Sex) + QLatin1Char(' ')).left(1);
    CurrentPatient.accessionNumber = fields_.value(PatientField::AccessionNumber);
    CurrentPatient.bodyPart = fields_.value(PatientField::BodyPart);
    CurrentPatient.description = fields_.value(PatientField::Description);
    // The comment comes from the session, not the field list, already cut to 255 characters by
    // setImageComment.
    CurrentPatient.imageComment = imageComment_;
}

// Blanks count as empty, and a sex or birth date alone does not make a patient.
bool PatientSession::HasPatient() const {
    for (PatientField field :
         {PatientField::PatientId, PatientField::OwnerName, PatientField::PatientName})
        if (!fields_.value(field).trimmed().isEmpty())
            return true;
    return false;
}

bool PatientSession::IsCurrentPatient(const QString& patientId, const QString& ownerName,
                                      const QString& patientName) const {
    auto same = [this](PatientField field, const QString& value) {
        return fields_.value(field).trimmed().compare(value.trimmed(), Qt::CaseInsensitive) == 0;
    };
    if (!same(PatientField::PatientId, patientId))
        return false;
    // With unique IDs, " a1 " matches "A1" whatever the names; otherwise a different owner or
    // patient name makes it another patient.
    return settings_.uniquePatientId || (same(PatientField::OwnerName, ownerName) &&
                                         same(PatientField::PatientName, patientName));
}

// The language is looked up on each call, so a changed setting takes effect without a new session.
QLocale PatientSession::dateLocale() const {
    return locale ? *locale : InterfaceLocale(settings_.language);
}

PatientRow RegistrationRow(const PatientInfo& patient, const QDate& today, const QLocale& locale) {
    PatientRow row;
    row.patientId = patient.patientId;
    row.patientName = OrUnknown(patient.patientName);
    row.ownerName = OrUnknown(patient.ownerName);
    const std::optional<QDate> birth = ReadBirthDate(patient.birthDate, locale);
    row.birthDate = patient.birthDate.isEmpty() ? BirthDateText(today)
                    : birth                     ? BirthDateText(*birth)
                                                : patient.birthDate;
    // ReadCurrentPatient turns a missing sex into one blank, so this test has to trim: "" becomes
    // " " there and "O" here.
    row.sex = patient.sex.trimmed().isEmpty() ? QStringLiteral("O") : patient.sex;
    return row;
}

// False stands alike for a missing ID, a patient already stored and a failed insert, so it is not
// by itself a sign of an error.
bool PatientSession::AddPatient2Database() {
    const QString location = QStringLiteral("Mainform AddPatient2Database");
    ReadCurrentPatient();
    const PatientInfo patient = CurrentPatient;
    if (patient.patientId.isEmpty()) {
        log_.LogError(-1, QStringLiteral("Failed to add patient to database (no patid found!)"),
                      QStringLiteral("AddPatient2Database"));
        return false;
    }
    database_.EnsureOpen(location);
    const PatientRow row = RegistrationRow(patient, now().date(), dateLocale());
    // Counted with the names as they would be stored, so a patient without names is found
    // again instead of being stored once more on every call.
    const int count = CountPatients(database_, row.patientId, row.ownerName, row.patientName,
                                    settings_.uniquePatientId, location)
                          .value_or(0);
    if (count > 0)
        return false;
    if (!InsertPatient(database_, row, location))
        return false;
    // Recorded only after the insert succeeded, so the trail names no patient that was not stored;
    // the names are those of the row, "Unknown" included.
    if (audit_)
        audit_->Record({.action = QStringLiteral("PatientRegistered"),
                        .patientId = row.patientId,
                        .detail = row.ownerName + QStringLiteral(", ") + row.patientName});
    return true;
}

void PatientSession::StartOrderedStudy(const QString& uid, const QString& date, const QString& time,
                                       const StudyOrder& order) {
    CurrentStudyUID = uid;
    CurrentStudyDate = date;
    CurrentStudyTime = time;
    // Kept apart from CurrentStudyUID, which others may change directly: the mismatch is what
    // retires the order.
    orderedStudyUid_ = uid;
    order_ = order;
}

void PatientSession::TakeOverStudy(const QString& uid, const QString& date, const QString& time,
                                   const StudyOrder& carried) {
    // Copied before StartOrderedStudy overwrites order_. If the ordered study is "1.2" and an
    // image of "1.2" carries no order, the known one is kept; an image of "1.3" without one leaves
    // the order empty.
    const StudyOrder known = uid == orderedStudyUid_ ? order_ : StudyOrder{};
    StartOrderedStudy(uid, date, time, carried.isEmpty() ? known : carried);
}

StudyOrder PatientSession::CurrentStudyOrder() const {
    // Before any study has started both UIDs are empty and would compare as equal, hence the
    // separate check.
    if (CurrentStudyUID.isEmpty() || CurrentStudyUID != orderedStudyUid_)
        return {};
    return order_;
}

// Changes the field list alone; CurrentPatient keeps its old values until the next
// ReadCurrentPatient.
void PatientSession::FillTestPatient() {
    fields_.setValue(PatientField::OwnerName, QStringLiteral("Test"));
    fields_.setValue(PatientField::PatientId, QStringLiteral("123"));
    fields_.setValue(PatientField::PatientName, QStringLiteral("Test"));
    // The form every date of birth is kept in, so that the dialog reads it back unchanged.
    fields_.setValue(PatientField::BirthDate, BirthDateText(now().date()));
    fields_.setValue(PatientField::Sex, QStringLiteral("O"));
}

QString PatientCaption(const QString& baseCaption, const QString& patientId,
                       const QString& ownerName, const QString& patientName) {
    return baseCaption + QStringLiteral(" - ") + patientId + QStringLiteral(", ") + ownerName +
           QStringLiteral(", ") + patientName;
}

void PatientSession::ShowPatientInCaption(const QString& patientId, const QString& ownerName,
                                          const QString& patientName) {
    emit captionChanged(PatientCaption(baseCaption_, patientId, ownerName, patientName));
}

} // namespace torvelle
