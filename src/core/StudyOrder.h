// What an examination ordered through the worklist hands on to every image of its study.
#pragma once

#include <QString>

namespace torvelle {

// The order's identity and the animal's data as the clinic's order system sent them, so that
// the archive joins the images to the ordered study and shows whose animal it is. An empty
// field was not sent; a study not started from the worklist has an empty order and its images
// carry none of it.
struct StudyOrder {
    QString accessionNumber;
    QString requestedProcedureId;
    QString scheduledProcedureStepId;
    QString referringPhysicianName;
    QString patientSpeciesDescription;
    QString patientBreedDescription;
    QString responsiblePerson;
    QString responsiblePersonRole; // as sent; the images say "OWNER" where it is empty

    bool isEmpty() const { return *this == StudyOrder{}; }
    bool operator==(const StudyOrder&) const = default;
};

} // namespace torvelle
