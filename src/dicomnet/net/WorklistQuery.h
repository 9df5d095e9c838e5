// The modality worklist query (C-FIND): today's scheduled examinations of the worklist node,
// each answer as a plain row. Synchronous and safe on a worker thread.
#pragma once

#include "core/PatientInfo.h"
#include "core/StudyOrder.h"
#include "dicomnet/net/NetResult.h"

#include <QDate>
#include <QString>
#include <functional>
#include <vector>

namespace torvelle {

struct WorklistQuery {
    AssociationTarget target; // the worklist node, called with Worklist/LocalAET
    QString stationAet;       // Scheduled Station AE Title key: Worklist/LocalAET
    QString stationName;      // Scheduled Station Name key: Worklist/Station
    QString modality;         // Modality key: Worklist/Modality
    QDate today;              // the Scheduled Procedure Step Start Date range is this one day
};
WorklistQuery WorklistQueryFrom(const Settings& settings, const QDate& today);

// One answer. The first block is the row of the answer list as it is shown; the second holds
// what the examination takes over from the order when the operator applies the row.
struct WorklistEntry {
    QString time;       // Scheduled Procedure Step Start Time, "hh:mm:ss"
    QString lastName;   // patient name component 1 (the owner), "'" shown as "´"
    QString firstName;  // component 2 (the animal)
    QString middleName; // component 3
    QString birthDate;  // "dd.mm.yyyy"
    QString patientId;
    QString sex;
    QString accession; // Accession Number, or the requested procedure's code value
    QString bodyPart;
    QString referringPhysician; // "'" shown as "´"
    QString institution;

    // These go into every image of the examination as they came, so a value its VR does not
    // allow (a UID of other characters, an ID longer than 16) is left empty.
    QString patientName;      // as received, components separated by "^"
    QString studyInstanceUid; // a well-formed UID or empty
    QString studyDate;        // "yyyyMMdd" or empty
    QString studyTime;        // "HHMMSS" (or shorter, with fractions, as DICOM allows) or empty
    QString accessionNumber;  // (0008,0050) as received
    QString requestedProcedureId;
    QString scheduledProcedureStepId;
    QString referringPhysicianName; // (0008,0090) as received
    QString requestedProcedureDescription;
    QString patientSpeciesDescription;
    QString patientBreedDescription;
    QString responsiblePerson;
    QString responsiblePersonRole;

    // The cells of the answer list in column order (Time … Inst. Name).
    QStringList columns() const;
    bool operator==(const WorklistEntry&) const = default;
};
inline constexpr int kWorklistColumnCount = 11;

// The patient data of an applied row: ID, owner (Last Name), patient (First Name), birth date,
// sex, accession and the body part, or "Unknown" when the answer has none.
PatientInfo PatientFromWorklistEntry(const WorklistEntry& entry);
// What the images of the study started from an applied row carry besides the patient.
StudyOrder StudyOrderFromWorklistEntry(const WorklistEntry& entry);

struct WorklistResult {
    // The association's outcome and the final C-FIND status. A failure status (anything but
    // success or a warning) is a failed query, even when answers came before it.
    NetResult result;
    std::vector<WorklistEntry> entries;
    bool succeeded() const {
        return result.answered() && (result.dimseStatus == 0 || result.warning());
    }
};

// Called on the querying thread after each answer with the number received so far.
using WorklistProgress = std::function<void(int received)>;

// Builds the request, sends it, and turns every answer into a row; an answer's texts are read
// in its own character set (ISO_IR 100, ISO_IR 192, ISO 2022 with escapes). A damaged answer
// fills what it can: a missing item or an attribute of a binary VR or of absurd length leaves
// its fields empty, and the other answers are listed.
WorklistResult QueryWorklist(const WorklistQuery& query, const CancelToken& cancel = {},
                             const WorklistProgress& progress = {});

} // namespace torvelle
