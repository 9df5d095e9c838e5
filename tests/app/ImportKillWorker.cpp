// The workstation on a program folder, importing what lies in its watched folder: the process
// the kill test ends at each step of an import.
//
//   import_kill_worker <program folder> import <step>   stops at <step> ("at <step>") and waits
//                                                       to be killed
//   import_kill_worker <program folder> announce <step> says "at <step>" and goes on
//   import_kill_worker <program folder> recover         starts as after the kill, polls until
//                                                       the folder is done, ends in order
#include "app/Composition.h"
#include "app/ImportWiring.h"
#include "app/LibrarySetUp.h"
#include "app/Workstation.h"
#include "core/SettingsStore.h"
#include "study/StudyService.h"

#include <QApplication>
#include <QDir>
#include <cstdio>
#include <cstring>
#include <unistd.h>

using namespace torvelle;

namespace {

void Say(const char* text, const char* step) {
    std::printf("%s %s\n", text, step);
    std::fflush(stdout);
}

} // namespace

int main(int argc, char** argv) {
    SetUpLibraries();
    qputenv("QT_QPA_PLATFORM", "offscreen");
    QApplication app(argc, argv);
    if (argc < 3)
        return 2;
    const QString folder = QString::fromLocal8Bit(argv[1]);
    const QByteArray mode = argv[2];
    const QByteArray stopAt = argc > 3 ? QByteArray(argv[3]) : QByteArray();

    // Only an import run watches its steps: stopped at one (to be killed there) or announcing
    // each as it goes.
    const bool importing = mode == "import" || mode == "announce";
    std::function<void(const char*)> observer;
    if (importing)
        observer = [stopAt, stop = mode == "import"](const char* step) {
            if (stopAt != step)
                return;
            Say("at", step);
            // Killed here; the step's thread never goes on.
            while (stop)
                ::pause();
        };
    Workstation ws(folder,
                   std::make_unique<SettingsStore>(folder + QStringLiteral("/Quarnel.ini")));
    Composition parts(ws, Composition::Options{.liveVideo = false, .stepObserver = observer});
    PatientFieldModel& fields = ws.patient.fields();
    fields.setValue(PatientField::OwnerName, QStringLiteral("Müller"));
    fields.setValue(PatientField::PatientId, QStringLiteral("4711"));
    fields.setValue(PatientField::PatientName, QStringLiteral("Åsa"));
    fields.setValue(PatientField::BirthDate, QStringLiteral("01.02.2019"));
    fields.setValue(PatientField::Sex, QStringLiteral("F"));
    parts.LoadMainWindow();

    if (importing) {
        // The dropped files are complete: taken at the first tick.
        for (const QFileInfo& file : QDir(ws.paths.scans()).entryInfoList(QDir::Files))
            parts.importPoll().markComplete(file.filePath());
        for (int tick = 0; tick < 4; ++tick)
            parts.import().Timer1_Timer();
        Say("finished", "");
        return 0;
    }
    // The start-up has reconciled the store; the polls finish or give back what was claimed and
    // import what was given back (it settles over two of them).
    for (int tick = 0; tick < 6; ++tick)
        parts.import().Timer1_Timer();
    bool closed = false;
    QObject::connect(&parts, &Composition::shutdownFinished, [&] { closed = true; });
    parts.requestClose();
    Say("recovered", closed ? "closed" : "open");
    return 0;
}
