// The start-up steps of the main window that use the patient database.
#pragma once

class QLocale;

namespace torvelle {

class JobRunner;
class Workstation;

// Opens the connection, deletes aged images (Image/AutoDelete, Image/StudyDelete weeks) and,
// with Image/DontKeepPatient, patients left without images; closes the connection.
void RunStartupRetention(Workstation& ws);

// The search's sort keys of the patients written for locale (PrepareOrderKeys) on a connection
// of its own on the runner, while the window paints; false when that failed (logged).
bool WriteSortKeys(Workstation& ws, JobRunner& runner, const QLocale& locale);

} // namespace torvelle
