// Taking over the patient and study of the displayed image.
#pragma once

#include "core/StudyOrder.h"

#include <QString>
#include <functional>

namespace torvelle {

class DicomImage;
class ViewerContext;

// The study of a displayed image as new images join it: its date ("yyyyMMdd"), time and order
// travel with its UID, so that the images added to it carry the study's own date and time and,
// for a study ordered through the worklist, its order (also after a restart, when the order is
// known only from the stored images).
struct TakenStudy {
    QString uid;
    QString date;
    QString time;
    StudyOrder order;
};

// Where the patient of a displayed image goes: the patient field list (rows 1 to 8), the
// comment box, the current study, the caption, the database.
struct PatientTakeover {
    std::function<void(int row, const QString& value)> setRow;
    std::function<void(const QString& comment)> setComment;
    std::function<void(const TakenStudy& study)> setCurrentStudy;
    std::function<void(const QString& id, const QString& owner, const QString& patient)> setCaption;
    // generatedId: the image has no Patient ID and is taken under PatientIdOf's.
    std::function<void(bool generatedId)> addPatientToDatabase;
    // Whether an image's patient (ID, owner, the animal's name) is another than the one whose the
    // next grab is. Empty: every image is taken over.
    std::function<bool(const QString& id, const QString& owner, const QString& patient)>
        isAnotherPatient;
    // After every showing: the patient panel says whose image is shown.
    std::function<void()> shown;
    // The name the operator knows for an image's Body Part Examined ("Abdomen" for "ABDOMEN"):
    // the body-part list's entry where it has one, else the code as it stands.
    std::function<QString(const QString& code)> bodyPartName;
};

// The owner name (first component) and the patient's own name (second) of a DICOM patient name.
// A name without "^" is the owner's alone: the patient's name is then empty, never the one of
// the patient shown before.
struct PatientNameParts {
    QString owner;
    QString patient;
};
PatientNameParts SplitPatientName(const QString& dicomName);

// The image's Patient ID or, for an image without one, an ID made from its patient's name and
// date of birth ("NOID-" and ten hexadecimal digits), the same for every image of that patient.
QString PatientIdOf(const DicomImage& image);

// Whose patient and study a shown image takes: only its own patient's (or any while no patient
// is set), so showing another animal's image never changes whose the next grab is; or, on the
// operator's explicit word, the image's whatever it is.
enum class Takeover { OfTheCurrentPatient, Always };

// Each step on its own; a step whose value is missing is skipped. An image of another patient
// than the current one (under OfTheCurrentPatient) only shows its comment.
void ShowImagePatientData(ViewerContext& viewer, const PatientTakeover& to,
                          Takeover takeover = Takeover::OfTheCurrentPatient);

} // namespace torvelle
