// Taking over the patient and study of the displayed image.
#pragma once

#include <QString>
#include <functional>

namespace torvelle {

class ViewerContext;

// Where the patient of a displayed image goes: the patient field list (rows 1 to 8), the
// comment box, the current study, the caption, the database.
struct PatientTakeover {
    std::function<void(int row, const QString& value)> setRow;
    std::function<void(const QString& comment)> setComment;
    std::function<void(const QString& studyUid)> setCurrentStudyUid;
    std::function<void(const QString& id, const QString& owner, const QString& patient)> setCaption;
    std::function<void()> addPatientToDatabase;
};

// Each step on its own; a step whose value is missing is skipped. A patient name without "^"
// leaves the names and the caption as they were.
void ShowImagePatientData(ViewerContext& viewer, const PatientTakeover& to);

} // namespace torvelle
