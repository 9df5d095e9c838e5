// The program folder of this process: chosen from the command line, the environment and where
// the program is installed, and laid out at the first start of an installed workstation.
#pragma once

#include "core/ProgramFolder.h"

class QTextStream;

namespace torvelle {

class Workstation;

// The folder for this run (QCoreApplication must exist).
ProgramFolder ChooseThisProgramFolder(const QStringList& arguments);

// For an installed workstation: copies the installation files in (LayOutProgramFolder) and gives
// a folder without a database the empty template, as the first start of the window does. What
// was kept or failed goes to the error log and to err. Nothing happens for a build tree's folder.
// Call it holding the folder's lock. Returns what could not be laid out; empty when the folder
// is complete.
QStringList PrepareProgramFolder(const ProgramFolder& folder, QTextStream& err);

// Tells the operator, before the workstation shows, that its folder is incomplete and why (the
// first of what PrepareProgramFolder returned), in the interface language where the texts are
// there already.
void TellProgramFolderIncomplete(Workstation& ws, const QString& firstProblem);

} // namespace torvelle
