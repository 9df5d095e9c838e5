// "torvelle --check-store [--repair]": the store and the database compared without a window.
#pragma once

#include <QStringList>

class QTextStream;

namespace torvelle {

class Workstation;

// The arguments ask for the check instead of the workstation.
bool IsStoreCheck(int argc, char** argv);

// Prints what is wrong: stored files without rows, rows without files, unreadable stored files,
// stale ".part" files, empty thumbnails, staged copies without their stored file, a database
// that cannot be read. With repair it first does what the start-up does (removes what is stale,
// records the stored images without rows) and prints what it mended and what is left. The exit
// code: 0 when nothing is (left) wrong, 1 when something is.
int RunStoreCheck(Workstation& ws, bool repair, QTextStream& out);

// The whole command: the program folder of the arguments, taken for the check as a running
// workstation takes it (exit code 2 when one runs on it), then RunStoreCheck to stdout.
int StoreCheckMain(int argc, char** argv);

} // namespace torvelle
