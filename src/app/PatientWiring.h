// The patient tab's commands: New Patient, Edit Patient, the test patient, the caption.
#pragma once

#include <QString>
#include <functional>

class QWidget;

namespace torvelle {

class MainForm;
class PatientFieldModel;
class Workstation;

// Answers the question whether the test patient may replace the patient on the list; true to go
// on. The workstation asks in a message box, a test answers itself.
using ConfirmTestPatient = std::function<bool(const QString& question)>;
ConfirmTestPatient MessageBoxConfirm(QWidget* parent, const QString& boxTitle);

// Connects the patient tab of the window to the workstation's patient session: the caption,
// the comment box, the test patient of a double click on the field list or of the tab's Test
// Patient button (asked by confirm; none asks in a message box).
void WirePatientTab(MainForm& form, Workstation& ws, ConfirmTestPatient confirm = {});

// The patient the field list holds, as the caption names it ("<ID>, <owner>, <patient>"); empty
// when the list holds nobody, or the test patient already.
QString PatientToReplace(const PatientFieldModel& fields);

// The double click on the field list: the fixed test patient "Test / 123" takes the list, after
// confirm has agreed to replace a patient the list holds (question: its text, %1 the patient).
// A patient that changes gets a study of its own, and the caption names it at once. True when
// the test patient was set.
bool TakeTestPatient(Workstation& ws, const QString& question, const ConfirmTestPatient& confirm);

// Edit Patient: the dialog for the current patient, when rows one to five are filled.
void EditPatient(MainForm& form, Workstation& ws);

// Edit Patient does nothing while one of owner, ID, patient name, birth date or sex is empty.
bool PatientCanBeEdited(const PatientFieldModel& fields);

// Opens the patient data dialog modally for a new patient (editMode 0) or the current one (1).
void ShowPatientDialog(MainForm& form, Workstation& ws, int editMode);

} // namespace torvelle
