// The verification of the configured nodes from the command line.
#include "app/VerifyCommand.h"

#include "core/Settings.h"
#include "core/SettingsStore.h"
#include "dicomnet/net/Verify.h"

#include <QCoreApplication>
#include <QTextStream>
#include <cstring>

namespace torvelle {

bool IsVerifyCommand(int argc, char** argv) {
    for (int i = 1; i < argc; ++i)
        if (std::strcmp(argv[i], "--verify") == 0)
            return true;
    return false;
}

int RunVerifyCommandLine(int argc, char** argv) {
    // A service technician may run it over ssh, where there is no display for a window.
    QCoreApplication app(argc, argv);
    const SettingsStore store;
    Settings settings;
    LoadSettings(store, settings);
    QTextStream out(stdout);
    return RunVerifyCommand(settings, store, out);
}

} // namespace torvelle
