// Entry of the workstation: single instance, splash, main window, orderly exit.
#include "acquisition/capture/GstVideoCapture.h"
#include "app/CaptureWiring.h"
#include "app/MainForm.h"
#include "app/SplashForm.h"
#include "app/TerminationSignal.h"
#include "app/Theme.h"
#include "app/Workstation.h"

#include <QApplication>
#include <QDir>
#include <QLockFile>
#include <QPointer>
#include <QScreen>
#include <QTimer>

using namespace torvelle;

int main(int argc, char** argv) {
    QApplication app(argc, argv);
    QString gstreamerError;
    if (!SetUpGStreamer(&gstreamerError))
        qWarning("GStreamer does not start: %s", qPrintable(gstreamerError));
    const QString appDir = ResolveAppDir(app.arguments(), qEnvironmentVariable("TORVELLE_APP_DIR"),
                                         QCoreApplication::applicationDirPath());
    const AppPaths paths(appDir);

    // One workstation per program folder; a second start ends before it shows anything.
    QLockFile instanceLock(paths.lockFile());
    instanceLock.setStaleLockTime(0);
    if (!instanceLock.tryLock(0) && instanceLock.error() == QLockFile::LockFailedError)
        return 0;

    Workstation ws(appDir, std::make_unique<SettingsStore>());
    ws.program = ReadProgramInfo(ws.paths);
    ApplyTheme(app);
    QApplication::setApplicationDisplayName(ws.program.appTitle);
    QApplication::setWindowIcon(QIcon(ws.program.iconPath));

    // A window manager may close the splash before its time is up; it deletes itself then.
    QPointer<SplashForm> splash = new SplashForm(ws.program, ws.paths);
    splash->setAttribute(Qt::WA_DeleteOnClose);
    splash->adjustSize();
    if (QScreen* screen = QGuiApplication::primaryScreen())
        splash->move(screen->availableGeometry().center() - splash->rect().center());
    splash->show();

    std::unique_ptr<MainForm> mainForm;
    std::unique_ptr<CaptureWiring> capture; // declared after the window: it goes first
    TerminationSignal termination;
    QObject::connect(&termination, &TerminationSignal::received, &app, [&] {
        if (mainForm)
            mainForm->close();
        else
            QCoreApplication::quit();
    });
    QTimer::singleShot(2000, &app, [&] {
        mainForm = std::make_unique<MainForm>(ws);
        capture = std::make_unique<CaptureWiring>(ws, *mainForm);
        QObject::connect(mainForm.get(), &MainForm::shutdownFinished, &app, &QCoreApplication::quit,
                         Qt::QueuedConnection);
        mainForm->LoadMainWindow();
        if (splash)
            splash->close();
    });
    return app.exec();
}
