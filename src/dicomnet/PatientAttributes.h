// The patient's data as DICOM attributes: the patient name, the body part as a code string and
// the laterality that goes with it, and what a worklist order hands on to its images. Shared by
// the making of an image, its update before a send and the taking over of a stored image's
// study, so that all write and read the same values.
#pragma once

#include "core/PatientInfo.h"
#include "core/StudyOrder.h"
#include "dicomnet/DicomTypes.h"

#include <QString>

namespace torvelle {

class DicomImage;

// Owner name, "^", patient name, and "^" and the middle name when there is one.
QString PatientNameOf(const PatientInfo& patient);

// Body Part Examined is a code string: upper case letters, digits, blank and underscore, at most
// 16 characters. The operator's list may say "Abdomen"; archives refuse anything else.
QString BodyPartCode(const QString& bodyPart);

// The body parts DICOM names as unpaired (no left or right), as the validators know them.
bool IsUnpairedBodyPart(const QString& code);

// Laterality is not known here. It must be there (empty) for a paired or unknown body part and
// must not be for an unpaired one; a laterality already given stays for a paired one.
void ApplyLateralityRule(DicomImage& image);

// Where an image keeps its study's order.
namespace order {
inline constexpr Tag ReferringPhysicianName{0x0008, 0x0090};
inline constexpr Tag PatientSpeciesDescription{0x0010, 0x2201};
inline constexpr Tag PatientSexNeutered{0x0010, 0x2203};
inline constexpr Tag PatientBreedDescription{0x0010, 0x2292};
inline constexpr Tag PatientBreedCodeSequence{0x0010, 0x2293};
inline constexpr Tag BreedRegistrationSequence{0x0010, 0x2294};
inline constexpr Tag ResponsiblePerson{0x0010, 0x2297};
inline constexpr Tag ResponsiblePersonRole{0x0010, 0x2298};
inline constexpr Tag ResponsibleOrganization{0x0010, 0x2299};
inline constexpr Tag ScheduledProcedureStepId{0x0040, 0x0009};
inline constexpr Tag RequestAttributesSequence{0x0040, 0x0275};
inline constexpr Tag RequestedProcedureId{0x0040, 0x1001};
} // namespace order

// What a study started from the worklist adds to each of its images; nothing for an empty
// order. False when a value does not fit its attribute (error tells why).
bool PutStudyOrder(DicomImage& image, const StudyOrder& order, DicomError* error);

// The order an image of an ordered study carries, as PutStudyOrder wrote it (the role reads
// "OWNER" where the order sent none); empty for an image of a study without an order. Its
// accession number alone makes no order: every image may carry the one the operator typed.
StudyOrder StudyOrderOf(const DicomImage& image);

} // namespace torvelle
