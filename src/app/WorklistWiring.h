// The worklist in the main window: the dialog of today's examinations, and the chosen one taken
// as the patient and the study that the next images join.
#pragma once

#include <QString>

class QWidget;

namespace torvelle {

class JobRunner;
class NetworkLog;
class StudyController;
class Workstation;
struct WorklistEntry;

// Opens the worklist dialog modally over owner; an applied answer becomes the current patient
// and study (ApplyWorklistEntry). caption is the dialog's title.
void OpenWorklist(QWidget* owner, Workstation& ws, StudyController& study, JobRunner& runner,
                  NetworkLog& networkLog, const QString& caption);

// The answer the operator applied: the study cleared, the patient field list filled from its
// row and the patient registered; then its study started: the answer's Study Instance UID
// with its date and time (now when it has none), or a new UID dated now, and its order, which
// every image of that study carries.
void ApplyWorklistEntry(const WorklistEntry& entry, Workstation& ws, StudyController& study);

// The dialog's title: the menu entry's text without its accelerator mark and ellipsis.
QString WorklistCaption(const QString& menuText);

} // namespace torvelle
