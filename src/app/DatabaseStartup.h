// The start-up steps of the main window that use the patient database.
#pragma once

namespace torvelle {

class Workstation;

// Opens the connection, deletes aged images (Image/AutoDelete, Image/StudyDelete weeks) and,
// with Image/DontKeepPatient, patients left without images; closes the connection.
void RunStartupRetention(Workstation& ws);

} // namespace torvelle
