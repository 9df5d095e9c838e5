// The data of the patient being examined: an animal and its owner.
#pragma once

#include <QString>

namespace torvelle {

struct PatientInfo {
    QString patientId;
    QString ownerName;   // first component of the DICOM patient name; column LastName
    QString patientName; // the animal's name; second component; column FirstName
    QString middleName;  // third component, used only when not empty
    QString birthDate;   // as the operator sees it (regional short date)
    QString sex;         // exactly one character: "M", "F", "O" or a blank
    QString bodyPart;
    QString description;
    QString accessionNumber;
    QString imageComment; // at most 255 characters
    QString institutionName;

    bool operator==(const PatientInfo&) const = default;
};

} // namespace torvelle
