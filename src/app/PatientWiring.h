// The patient tab's commands: New Patient, Edit Patient, the test patient, the caption.
#pragma once

namespace torvelle {

class MainForm;
class PatientFieldModel;
class Workstation;

// Connects the patient tab of the window to the workstation's patient session: the caption,
// the comment box, the test patient of a double click on the field list.
void WirePatientTab(MainForm& form, Workstation& ws);

// Edit Patient: the dialog for the current patient, when rows one to five are filled.
void EditPatient(MainForm& form, Workstation& ws);

// Edit Patient does nothing while one of owner, ID, patient name, birth date or sex is empty.
bool PatientCanBeEdited(const PatientFieldModel& fields);

// Opens the patient data dialog modally for a new patient (editMode 0) or the current one (1).
void ShowPatientDialog(MainForm& form, Workstation& ws, int editMode);

} // namespace torvelle
