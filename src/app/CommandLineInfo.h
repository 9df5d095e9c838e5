// "torvelle --version" and "torvelle --help": printed without a window, for a technician at a
// terminal and for the package's checks.
#pragma once

class QTextStream;

namespace torvelle {

enum class InfoRequest { None, Version, Help };

// The first of --version and --help on the command line.
InfoRequest InfoRequestOf(int argc, char** argv);

// Prints what was asked for; the exit status of the program (0).
int PrintInfo(InfoRequest request, QTextStream& out);

} // namespace torvelle
