// Entry of the workstation: libraries, the program folder, single instance, splash, the parts,
// orderly exit; or one of the commands without a window (version, help, store check, verify).
#include "app/CommandLineInfo.h"
#include "app/Composition.h"
#include "app/InterfaceTranslations.h"
#include "app/LibrarySetUp.h"
#include "app/ProgramFolderStart.h"
#include "app/SplashForm.h"
#include "app/StoreCheck.h"
#include "app/TerminationSignal.h"
#include "app/Theme.h"
#include "app/VerifyCommand.h"
#include "app/Workstation.h"
#include "dicomnet/net/NetworkLog.h"

#include <QApplication>
#include <QDir>
#include <QLockFile>
#include <QPointer>
#include <QScreen>
#include <QTextStream>
#include <QTimer>

using namespace torvelle;

int main(int argc, char** argv) {
    if (const InfoRequest info = InfoRequestOf(argc, argv); info != InfoRequest::None) {
        QTextStream out(stdout);
        return PrintInfo(info, out);
    }
    SetUpLibraries();
    // The check of the store opens no window.
    if (IsStoreCheck(argc, argv))
        return StoreCheckMain(argc, argv);
    if (IsVerifyCommand(argc, argv))
        return RunVerifyCommandLine(argc, argv);
    QApplication app(argc, argv);
    const ProgramFolder folder = ChooseThisProgramFolder(app.arguments());
    const QString& appDir = folder.root;
    const AppPaths paths(appDir);

    // One workstation per program folder; a second start ends before it shows anything. The
    // folder must exist to hold the lock.
    QDir().mkpath(appDir);
    QLockFile instanceLock(paths.lockFile());
    instanceLock.setStaleLockTime(0);
    if (!instanceLock.tryLock(0) && instanceLock.error() == QLockFile::LockFailedError)
        return 0;
    // What cannot be laid out goes to the error log and, once the texts are loaded, to the
    // operator; the start goes on with what is there, as it does with a damaged folder.
    QTextStream err(stderr);
    const QStringList notLaidOut = PrepareProgramFolder(folder, err);

    Workstation ws(appDir, std::make_unique<SettingsStore>());
    // The toolkit's network log, one for the run: the DICOM log window, the worklist window and
    // the print dialog show it.
    NetworkLog networkLog;
    ws.program = ReadProgramInfo(ws.paths, &ws.language);
    const InterfaceTranslations translations(ws.language, ws.settings.language);
    ApplyTheme(app);
    // No application display name: the platform would add it to every window's caption, and
    // the main window's caption begins with the title already ("Torvelle Version 1.0.0 - ...").
    QApplication::setWindowIcon(QIcon(ws.program.iconPath));
    if (!notLaidOut.isEmpty())
        TellProgramFolderIncomplete(ws, notLaidOut.first());

    // A window manager may close the splash before its time is up; it deletes itself then.
    QPointer<SplashForm> splash = new SplashForm(ws.program, ws.paths);
    splash->setAttribute(Qt::WA_DeleteOnClose);
    splash->adjustSize();
    if (QScreen* screen = QGuiApplication::primaryScreen())
        splash->move(screen->availableGeometry().center() - splash->rect().center());
    splash->show();

    // The parts of the workstation, built once the splash has shown for two seconds.
    std::unique_ptr<Composition> parts;
    TerminationSignal termination;
    QObject::connect(&termination, &TerminationSignal::received, &app, [&] {
        if (parts)
            parts->requestClose();
        else
            QCoreApplication::quit();
    });
    QTimer::singleShot(2000, &app, [&] {
        parts = std::make_unique<Composition>(ws, Composition::Options{.networkLog = &networkLog});
        QObject::connect(parts.get(), &Composition::shutdownFinished, &app, &QCoreApplication::quit,
                         Qt::QueuedConnection);
        parts->LoadMainWindow();
        if (splash)
            splash->close();
    });
    return app.exec();
}
