/*
 * Answers the two options that only print text, so that the program can reply without opening its
 * window. The request is first read from the raw arguments and then printed to the stream the
 * caller provides.
 */
#include "app/CommandLineInfo.h"

#include "app/ProgramInfo.h"

#include <QTextStream>
#include <cstring>

namespace torvelle {

// Works on plain argv and needs no Qt application object. The scan starts after the program's
// name, skips other arguments and stops at the first match: "--help --version" gives Help.
InfoRequest InfoRequestOf(int argc, char** argv) {
    for (int i = 1; i < argc; ++i) {
        if (std::strcmp(argv[i], "--version") == 0)
            return InfoRequest::Version;
        if (std::strcmp(argv[i], "--help") == 0 || std::strcmp(argv[i], "-h") == 0)
            return InfoRequest::Help;
    }
    return InfoRequest::None;
}

// None prints nothing and still returns 0, so the caller must test for it before taking the result
// as the program's exit status.
int PrintInfo(InfoRequest request, QTextStream& out) {
    if (request == InfoRequest::Version) {
        out << "torvelle " << VersionNumber() << '\n';
    } else if (request == InfoRequest::Help) {
        out << "Usage: torvelle [--app-dir DIR] [--check-store [--repair] | --verify]\n"
               "       torvelle --version | --help\n"
               "\n"
               "The ultrasound workstation of the examination room. Without an option it opens "
               "its window.\n"
               "\n"
               "  --app-dir DIR        use DIR as the program folder (images, database, logs)\n"
               "  --check-store        compare the stored images with the database, no window;\n"
               "                       exit 1 when there are problems, 2 when a workstation runs\n"
               "  --repair             with --check-store: first repair as the start-up does\n"
               "  --verify             C-ECHO every configured archive, worklist node and "
               "printer\n"
               "  --version            print the version and exit\n"
               "  --help               print this summary and exit\n"
               "\n"
               "The program folder is --app-dir, else $TORVELLE_APP_DIR, else the program's own\n"
               "folder when it holds the installation files, else AppDir in\n"
               "/etc/torvelle/torvelle.conf, else $XDG_DATA_HOME/torvelle. See torvelle(1).\n";
    }
    // The stream holds text back in its buffer; flushing puts it out before the caller ends the
    // program.
    out.flush();
    return 0;
}

} // namespace torvelle
