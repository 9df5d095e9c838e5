// The one set-up of the libraries' process-wide state, run first thing in main() and in every
// test main.
#pragma once

namespace torvelle {

// Sets up, once and before any part uses them, what the libraries keep for the whole process:
// the mode of new files (the owner's only), DCMTK's codecs and its logger, FFmpeg's log level,
// GStreamer. No other function changes the
// global state of these libraries, so a test runs them as the workstation does and the network
// log can show what DCMTK reports.
void SetUpLibraries();

} // namespace torvelle
