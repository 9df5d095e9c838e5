// The patient and study the workstation works for: field list, CurrentPatient, CurrentStudyUID.
#pragma once

#include "core/PatientInfo.h"
#include "core/StudyOrder.h"
#include "database/PatientFieldModel.h"

#include <QDateTime>
#include <QLocale>
#include <QObject>
#include <functional>
#include <optional>

namespace torvelle {

class AuditTrail;

class Log;
class PatientDatabase;
struct Settings;

class PatientSession : public QObject {
    Q_OBJECT
public:
    // audit: told of every patient registered or changed (where the workstation keeps a trail).
    PatientSession(PatientDatabase& database, const Settings& settings, Log& log,
                   AuditTrail* audit = nullptr, QObject* parent = nullptr);

    PatientFieldModel& fields() { return fields_; }
    const PatientFieldModel& fields() const { return fields_; }

    // Refreshed from the field list and the comment box by ReadCurrentPatient.
    PatientInfo CurrentPatient;
    // The study new images join; empty until the first acquisition or after a clearing.
    QString CurrentStudyUID;
    // The date ("yyyyMMdd") and time ("HHmmss") of the study, set with CurrentStudyUID.
    QString CurrentStudyDate;
    QString CurrentStudyTime;

    // Starts the study of an examination ordered through the worklist: CurrentStudyUID, its date
    // and time, and the order its images carry. The order stays with that study: once
    // CurrentStudyUID names another one (New Study, another patient, a displayed image of another
    // study taken over) the current study has no order, without those having to know of it.
    void StartOrderedStudy(const QString& uid, const QString& date, const QString& time,
                           const StudyOrder& order);
    // The order of the current study; empty for a study not started from the worklist.
    StudyOrder CurrentStudyOrder() const;
    // Makes the study of a stored image the current one. Its order is the one the image carries
    // (after a restart the images are all that knows it), or the one this run already knows for
    // that study when the image carries none (one made elsewhere for the same ordered study).
    void TakeOverStudy(const QString& uid, const QString& date, const QString& time,
                       const StudyOrder& carried);

    // 0: the patient data dialog opens for a new patient, 1: to edit the current one.
    int PatientEditMode = 0;
    // The generated patient ID counter as last read from PatID.txt (passed on to the first ID
    // no stored patient has), kept for the run.
    qint64 PatientIdCounter = 0;

    // The comment box's text; the window forwards every change.
    void setImageComment(const QString& text) { imageComment_ = text.left(255); }
    const QString& imageComment() const { return imageComment_; }

    void ReadCurrentPatient();
    // Whether the field list names a patient at all (an ID or a name).
    bool HasPatient() const;
    // Whether a patient (ID, owner and the animal's name, as an image carries them) is the one of
    // the field list, whose the next grab is: by ID alone when IDs are unique, else by ID and
    // both names (blanks and case aside, as other systems write names in capitals).
    bool IsCurrentPatient(const QString& patientId, const QString& ownerName,
                          const QString& patientName) const;
    // Registers the current patient unless it is stored already; true when a row was added.
    // Leaves the connection open.
    bool AddPatient2Database();
    void ClearTextFields() { fields_.ClearTextFields(); }
    // The fixed test patient of a double click on the list: rows 1 to 5, nothing registered.
    void FillTestPatient();

    // "Title Version x.y.z": the caption without a patient; set once by the window.
    void setBaseCaption(const QString& caption) { baseCaption_ = caption; }
    const QString& baseCaption() const { return baseCaption_; }
    // Shows the patient in the main window caption (captionChanged).
    void ShowPatientInCaption(const QString& patientId, const QString& ownerName,
                              const QString& patientName);

    // Today's date and the time of day; tests set a fixed clock.
    std::function<QDateTime()> now = [] { return QDateTime::currentDateTime(); };
    // The date forms the operator types: those of the interface language, never the machine's
    // locale. Set only to try another locale (tests).
    std::optional<QLocale> locale;
    QLocale dateLocale() const;

    PatientDatabase& database() { return database_; }
    const Settings& settings() const { return settings_; }
    Log& log() { return log_; }
    AuditTrail* audit() const { return audit_; }

signals:
    void captionChanged(const QString& caption);

private:
    PatientDatabase& database_;
    const Settings& settings_;
    Log& log_;
    AuditTrail* audit_;
    PatientFieldModel fields_;
    QString imageComment_;
    QString baseCaption_;
    QString orderedStudyUid_;
    StudyOrder order_;
};

// "<base> - <ID>, <owner>, <patient>".
QString PatientCaption(const QString& baseCaption, const QString& patientId,
                       const QString& ownerName, const QString& patientName);

// The patient row that registration stores: empty names become "Unknown", an empty birth date
// today's date, a blank sex "O"; a birth date that reads as a date becomes dd.MM.yyyy, any other
// text stays as it is.
struct PatientRow;
PatientRow RegistrationRow(const PatientInfo& patient, const QDate& today, const QLocale& locale);

} // namespace torvelle
