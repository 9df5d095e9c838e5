// Starts the help program and tells the operator where the manual is when it cannot show it.
#include "app/HelpLauncher.h"

#include "app/MainForm.h"
#include "app/Maintenance.h"
#include "app/Workstation.h"
#include "core/Log.h"

#include <QAction>
#include <QDir>
#include <QFileInfo>
#include <QMessageBox>
#include <QProcess>
#include <QProcessEnvironment>

namespace torvelle {

namespace {
const QString kLocation = QStringLiteral("MainForm mnuHelp");
} // namespace

// 0 gives German and 2 Swedish; every other value, 1 included, falls back to English.
QString HelpLanguageCode(int language) {
    return language == 0   ? QStringLiteral("de")
           : language == 2 ? QStringLiteral("sv")
                           : QStringLiteral("en");
}

// For language 2 this tries Help/sv/index.html under appDir first. The English path is returned
// without checking that it exists.
QString HelpFile(const QString& appDir, int language) {
    const QString own = appDir + QStringLiteral("/Help/") + HelpLanguageCode(language) +
                        QStringLiteral("/index.html");
    return QFileInfo::exists(own) ? own : appDir + QStringLiteral("/Help/en/index.html");
}

HelpLauncher::HelpLauncher(Setup setup, std::function<void(const QString&)> cannotShow, Log& log,
                           QObject* parent)
    : QObject(parent), setup_(std::move(setup)), cannotShow_(std::move(cannotShow)), log_(log) {}

// Shared end of the failure paths: the reason goes to the log, while the operator is given only
// the manual's path. The callback is tested because calling an empty std::function throws.
void HelpLauncher::failed(const QString& why) {
    log_.LogError(-1, why, kLocation);
    if (cannotShow_)
        cannotShow_(HelpFile(setup_.appDir, setup_.language));
}

void HelpLauncher::start(const QString& argument) {
    if (!QFileInfo(setup_.program).isExecutable()) {
        failed(QStringLiteral("There is no help program %1").arg(setup_.program));
        return;
    }
    // Started with an argument list, never through a shell: the caption holds patient data.
    auto* process = new QProcess(this);
    process->setProgram(setup_.program);
    process->setArguments({argument});
    process->setWorkingDirectory(setup_.appDir);
    // Nobody reads the program's output, so it is discarded instead of being buffered in this
    // process.
    process->setStandardOutputFile(QProcess::nullDevice());
    process->setStandardErrorFile(QProcess::nullDevice());
    // Starts from the inherited environment because setProcessEnvironment replaces the whole set;
    // with the language alone, the program would lose variables such as PATH.
    QProcessEnvironment environment = QProcessEnvironment::systemEnvironment();
    environment.insert(QStringLiteral("TORVELLE_LANGUAGE"), HelpLanguageCode(setup_.language));
    process->setProcessEnvironment(environment);
    // QProcess emits no finished signal when the start fails, so that case is reported and cleaned
    // up here. A crash raises errorOccurred as well as finished; returning early leaves it to the
    // handler below and keeps the operator from being told twice.
    connect(process, &QProcess::errorOccurred, this, [this, process](QProcess::ProcessError e) {
        if (e != QProcess::FailedToStart)
            return;
        failed(QStringLiteral("Cannot start %1: %2").arg(setup_.program, process->errorString()));
        emit helpProgramEnded(false);
        process->deleteLater();
    });
    connect(process, &QProcess::finished, this,
            [this, process](int code, QProcess::ExitStatus status) {
                // The exit code means something only after a normal exit, so a crash counts as
                // failure whatever the code and is logged as -1.
                const bool ok = status == QProcess::NormalExit && code == 0;
                if (!ok)
                    failed(QStringLiteral("The help program %1 could not show the manual (%2)")
                               .arg(setup_.program)
                               .arg(status == QProcess::NormalExit ? code : -1));
                emit helpProgramEnded(ok);
                // Deleted later, not at once, because the process is still emitting the signal
                // being handled.
                process->deleteLater();
            });
    process->start();
}

void ShowHelp(MainForm& form, Workstation& ws) {
    // The launcher is a child of the window and is found again by type, so the texts are loaded
    // and the launcher built only on the first call.
    auto* launcher = form.findChild<HelpLauncher*>();
    if (!launcher) {
        QString noBrowser = QStringLiteral(
            "The help could not be opened: no web browser was found.;;;You find it in the file:");
        LoadTitleTexts(ws.language, {{"mnuHelp.NoBrowser", &noBrowser}});
        noBrowser = ExpandMessageLineBreaks(noBrowser);
        // Holding form by reference is sound because the launcher that keeps this callback is the
        // form's child and is destroyed with it.
        auto tell = [&form, title = ws.program.appTitle, noBrowser](const QString& file) {
            QMessageBox::information(
                &form, title, noBrowser + QStringLiteral("\n\n") + QDir::toNativeSeparators(file));
        };
        launcher = new HelpLauncher({ws.paths.helpProgram(), ws.paths.root(), ws.settings.language},
                                    tell, ws.log, &form);
    }
    QString topic = form.action(Command::InfoHelp)->text();
    // The ampersand marks the keyboard shortcut in an action's text; "&Help" is passed on as
    // "Help".
    topic.remove(QLatin1Char('&'));
    launcher->start(HelpArgument(form.windowTitle(), topic));
}

} // namespace torvelle
