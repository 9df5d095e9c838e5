/*
 * Chooses the folder the workstation runs from, fills it from the installation files and tells
 * what went wrong. The chosen ProgramFolder is passed on to the laying out, which gathers its
 * problems in one report and then writes them to the error log and the error stream. Only real
 * failures are returned, and the first of them is meant for the message box shown before the main
 * window. A file kept because it differs is reported but does not make the folder incomplete.
 */
#include "app/ProgramFolderStart.h"

#include "app/Maintenance.h"
#include "app/Workstation.h"
#include "core/AppPaths.h"
#include "core/Log.h"

#include <QCoreApplication>
#include <QDir>
#include <QMessageBox>
#include <QStandardPaths>
#include <QTextStream>

namespace torvelle {

namespace {

const QString kLocation = QStringLiteral("Main PrepareProgramFolder");

} // namespace

// This function only gathers the candidates of the running process, and ChooseProgramFolder
// decides between them. An unset environment variable arrives as an empty string.
ProgramFolder ChooseThisProgramFolder(const QStringList& arguments) {
    const QString exeDir = QCoreApplication::applicationDirPath();
    ProgramFolderSources sources{
        .arguments = arguments,
        .environmentValue = qEnvironmentVariable("TORVELLE_APP_DIR"),
        .executableDir = exeDir,
        .sharedDir = QDir::cleanPath(exeDir + QStringLiteral("/" TORVELLE_SHARED_DIR_FROM_BIN)),
        .siteConfigFile = QStringLiteral(TORVELLE_SYSCONF_DIR "/torvelle/torvelle.conf"),
        .dataHome = QStandardPaths::writableLocation(QStandardPaths::GenericDataLocation),
    };
    return ChooseProgramFolder(sources);
}

QStringList PrepareProgramFolder(const ProgramFolder& folder, QTextStream& err) {
    if (folder.templateDir.isEmpty())
        return {};
    const AppPaths paths(folder.root);
    // The layout comes first so that a template database it brings is there for the copy below. A
    // failed copy joins the same report and is told and returned like the others.
    LayoutReport report = LayOutProgramFolder(folder.templateDir, folder.root);
    if (!CopyTemplateDatabaseIfMissing(paths))
        report.failures.append(
            QStringLiteral("Cannot copy %1 to %2").arg(paths.templateDb(), paths.localDb()));
    Log log(paths.logs());
    auto tell = [&](const QString& text) {
        log.LogError(-1, text, kLocation);
        err << text << '\n';
    };
    if (!folder.siteConfigProblem.isEmpty())
        tell(folder.siteConfigProblem);
    // A start that neither added nor updated a file leaves no debug entry.
    if (!report.added.isEmpty() || !report.updated.isEmpty())
        log.LogDebug(QStringLiteral("Program folder laid out from %1").arg(folder.templateDir),
                     QStringLiteral("added: %1; updated: %2")
                         .arg(report.added.join(QStringLiteral(", ")),
                              report.updated.join(QStringLiteral(", "))));
    for (const QString& kept : report.keptChanged)
        tell(QStringLiteral("%1 differs from the installed version and is kept; the installed one "
                            "is %2")
                 .arg(paths.file(kept), folder.templateDir + QLatin1Char('/') + kept));
    for (const QString& failure : report.failures)
        tell(failure);
    // QTextStream buffers its output, so the flush puts the messages out now and not when the
    // stream is next emptied.
    err.flush();
    return report.failures;
}

void TellProgramFolderIncomplete(Workstation& ws, const QString& firstProblem) {
    QString text = QStringLiteral("The program folder %1 could not be set up completely from the "
                                  "installation files; texts, presets or the help may be "
                                  "missing.;;;%2");
    // The loaded text must keep %1 for the folder and %2 for the problem. Both are filled in a
    // single arg call, so a "%2" inside the folder's path is not mistaken for a placeholder.
    LoadTitleTexts(ws.language, {{"ProgramFolder.Incomplete", &text}});
    // The box has no parent because the main window does not show yet.
    QMessageBox::warning(
        nullptr, ws.program.appTitle,
        ExpandMessageLineBreaks(text).arg(QDir::toNativeSeparators(ws.paths.root()), firstProblem));
}

} // namespace torvelle
