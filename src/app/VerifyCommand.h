// The service command line "torvelle --verify": a C-ECHO to every configured DICOM node, one
// line each on the console, without a window.
#pragma once

namespace torvelle {

// Whether the command line asks for the verification.
bool IsVerifyCommand(int argc, char** argv);

// Reads the user's settings, verifies every configured archive node, the worklist node and every
// printer, prints one line each, and returns the exit code: 0 when all answered with success, 1
// when one did not. Needs no display: it makes a core application only.
int RunVerifyCommandLine(int argc, char** argv);

} // namespace torvelle
