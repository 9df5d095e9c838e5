// Every statement the workstation runs against local.mdb, each with its values bound.
#pragma once

#include <QDate>
#include <QList>
#include <QSet>
#include <QString>
#include <QStringList>
#include <QTime>
#include <optional>

namespace torvelle {

class PatientDatabase;

struct PatientRow {
    QString patientId;   // PATID
    QString patientName; // FirstName
    QString ownerName;   // LastName
    QString birthDate;   // Birthdate, as entered
    QString sex;         // Sex
    bool operator==(const PatientRow&) const = default;
};

struct ImageRow {
    QString patientId;       // FKeyPatID1
    QString accessionNumber; // Accessionnumber
    QString bodyPart;        // Bodypart
    QString instanceUid;     // InstanceUID
    QDate studyDate;         // StudyDate
    QTime imageTime;         // ImageTime
};

// A row of the study search: one patient and study day.
struct StudyRow {
    QString patientId; // FKeyPatID1
    QString ownerName;
    QString patientName;
    QString studyDate; // ISO text as stored
    QString birthDate;
    QString sex;
    bool operator==(const StudyRow&) const = default;
};

// A row of the image list of a patient or study.
struct ImageListRow {
    QString instanceUid;
    QString studyDate; // ISO text as stored
    QString imageTime;
    QString bodyPart;
    bool archived = false;
};

// The images the image list shows: of one patient (ID and both names), and when studyDate is set
// of that study day only (as stored, yyyy-MM-dd).
struct ImageListQuery {
    QString patientId;
    QString ownerName;
    QString patientName;
    std::optional<QString> studyDate;
    bool operator==(const ImageListQuery&) const = default;
};

// Two inclusive study days; a single day is first == last.
struct StudyPeriod {
    QDate first;
    QDate last;
};

// The owner-name pattern of the search: "%" stands for any run of characters and is the only
// wildcard; every other character, "_" and "\" included, matches itself.
QString EscapeLikePattern(const QString& pattern);

// 1. Patients with this ID (and, when IDs are not unique, with these names). Nothing on failure.
std::optional<int> CountPatients(PatientDatabase& db, const QString& patientId,
                                 const QString& ownerName, const QString& patientName,
                                 bool uniquePatientId, const QString& location);
// 2.
bool InsertPatient(PatientDatabase& db, const PatientRow& row, const QString& location);
// 3. Overwrites the first stored row with this ID (and, when IDs are not unique, these names).
// False when the statement failed; *found tells whether there was such a row.
bool UpdatePatient(PatientDatabase& db, const QString& startPatientId, const QString& ownerName,
                   const QString& patientName, bool uniquePatientId, const PatientRow& row,
                   const QString& location, bool* found = nullptr);
// 4.
bool InsertImage(PatientDatabase& db, const ImageRow& row, const QString& location);
// 5. Every row of the UID; a UID that is not stored is no failure.
bool DeleteImageRows(PatientDatabase& db, const QString& instanceUid, const QString& location);
// 6. The IDs of patients whom no image row names, in stored order.
std::optional<QStringList> PatientsWithoutImages(PatientDatabase& db, const QString& location);
// The patient IDs stored, each once.
std::optional<QSet<QString>> StoredPatientIds(PatientDatabase& db, const QString& location);
// 7.
bool DeletePatientRows(PatientDatabase& db, const QString& patientId, const QString& location);
// 8. A stored 1 or -1 counts as archived; a UID that is not stored reads as not archived.
std::optional<bool> ImageArchived(PatientDatabase& db, const QString& instanceUid,
                                  const QString& location);
// The patient ID of the image's first row; empty when it has none.
std::optional<QString> PatientOfImage(PatientDatabase& db, const QString& instanceUid,
                                      const QString& location);
// 9. namePattern as the search built it ("%" wildcard); patientId empty = any ID. Every row at
// once; the search window reads pages instead (PatientSearch.h).
std::optional<QList<PatientRow>> SearchPatients(PatientDatabase& db, const QString& namePattern,
                                                const QString& patientId, const QString& location);
// 10. period empty = all study days.
std::optional<QList<StudyRow>> SearchStudies(PatientDatabase& db, const QString& namePattern,
                                             const QString& patientId,
                                             const std::optional<StudyPeriod>& period,
                                             const QString& location);
// 11. Newest first; studyDate empty = every study of the patient.
std::optional<QList<ImageListRow>> ImagesOfPatient(PatientDatabase& db, const QString& patientId,
                                                   const QString& ownerName,
                                                   const QString& patientName,
                                                   const std::optional<QDate>& studyDate,
                                                   const QString& location);
std::optional<QList<ImageListRow>> ImagesOfPatient(PatientDatabase& db, const ImageListQuery& which,
                                                   const QString& location);
// Those of the UIDs whose row says archived (1 or -1), asked in chunks of bound values.
std::optional<QSet<QString>> ArchivedAmong(PatientDatabase& db, const QStringList& instanceUids,
                                           const QString& location);
// The UIDs of the images recorded for a patient ID, since a day when one is given.
std::optional<QStringList> ImageUidsOfPatient(PatientDatabase& db, const QString& patientId,
                                              const std::optional<QDate>& since,
                                              const QString& location);
// 12.
bool MarkImageArchived(PatientDatabase& db, const QString& instanceUid, const QString& location);
// A changed image that had been sent goes on under a new SOP instance UID: its row follows it
// and is no longer archived, so the next send delivers the new version.
bool RenewImageUid(PatientDatabase& db, const QString& oldUid, const QString& newUid,
                   const QString& location);

} // namespace torvelle
