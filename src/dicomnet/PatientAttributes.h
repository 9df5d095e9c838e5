// The patient's data as DICOM attributes: the patient name, the body part as a code string and
// the laterality that goes with it. Shared by the making of an image and its update before a
// send, so that both write the same values.
#pragma once

#include "core/PatientInfo.h"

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

} // namespace torvelle
