/*
 * Checks a program folder's store against its database from the console. StoreCheckMain takes the
 * folder's lock, prepares the folder, loads the settings and passes a Workstation to
 * RunStoreCheck, which prints to the stream it is given. A repair runs before the check, so the
 * findings, the final count and the exit code describe what is left after it. A folder in use ends
 * the command with its own code, before anything is examined.
 */
#include "app/StoreCheck.h"

#include "app/DatabaseRebuild.h"
#include "app/ProgramFolderStart.h"
#include "app/Workstation.h"
#include "study/StoreReconciliation.h"

#include <QCoreApplication>
#include <QDir>
#include <QLockFile>
#include <QTextStream>
#include <cstring>

namespace torvelle {

namespace {

constexpr int kProblemsFound = 1;
constexpr int kFolderInUse = 2;

void PrintFindings(const StoreFindings& findings, const QDir& root, QTextStream& out) {
    // File paths are printed relative to the root: with root /data/store, /data/store/a/b.dcm
    // becomes a/b.dcm. Passing false prints the items unchanged, as the rows without files need.
    auto print = [&](const char* what, const QStringList& items, bool paths = true) {
        for (const QString& item : items)
            out << what << ": " << (paths ? root.relativeFilePath(item) : item) << '\n';
    };
    if (!findings.databaseProblem.isEmpty())
        out << "database cannot be read: " << findings.databaseProblem << '\n';
    print("file without row", findings.filesWithoutRows);
    print("row without file", findings.rowsWithoutFiles, false);
    print("unreadable stored file", findings.unreadableFiles);
    print("stale temporary file", findings.staleTemporaries);
    print("empty thumbnail", findings.emptyThumbnails);
    print("staged copy without stored file", findings.stagedOnly);
    print("file of an interrupted deletion", findings.interruptedDeletions);
}

} // namespace

// Works on the raw arguments, so it can be asked before an application object exists. The match is
// exact and may stand at any position after the program name.
bool IsStoreCheck(int argc, char** argv) {
    for (int i = 1; i < argc; ++i)
        if (std::strcmp(argv[i], "--check-store") == 0)
            return true;
    return false;
}

int RunStoreCheck(Workstation& ws, bool repair, QTextStream& out) {
    const QDir root(ws.paths.root());
    out << "Store of " << ws.paths.root() << '\n';
    DatabaseRenewal renewal;
    // The renewal comes before ReconcileStore, which records rows in this same database.
    if (repair)
        renewal = RenewDamagedDatabase(ws.paths, ws.database, ws.log, ws.patient.now(),
                                       QStringLiteral("StoreCheck --repair"));
    if (repair) {
        ReconcileOptions options;
        options.uniquePatientId = ws.settings.uniquePatientId;
        options.today = ws.patient.now().date();
        options.locale = ws.patient.dateLocale();
        const ReconcileReport report = ReconcileStore(ws.paths, ws.database, options, ws.log);
        out << "repaired: " << report.rowsAdded << " rows recorded, " << report.patientsAdded
            << " patients registered, " << report.temporariesRemoved
            << " stale temporary files removed, " << report.thumbnailsRemoved
            << " empty thumbnails removed, " << report.stagedRestored
            << " staged copies moved into the store, " << report.deletionsPutBack
            << " files of interrupted deletions put back, " << report.deletionsFinished
            << " removed\n";
        // Needs the report, so it can only follow the reconciliation. The description after it may
        // be empty, and then no line is printed.
        FinishRenewal(renewal, report, ws.paths, ws.database, ws.log,
                      QStringLiteral("StoreCheck --repair"));
        if (const QString renewed = DescribeRenewal(renewal); !renewed.isEmpty())
            out << renewed << '\n';
    }
    // The store is examined afresh even after a repair, not reckoned from the report: if five
    // problems were there and three were mended, this prints "2 problems left" and the exit code
    // is 1.
    const StoreFindings findings = CheckStore(ws.paths, ws.database, true);
    PrintFindings(findings, root, out);
    out << findings.count() << (repair ? " problems left" : " problems found") << '\n';
    return findings.clean() ? 0 : kProblemsFound;
}

int StoreCheckMain(int argc, char** argv) {
    QCoreApplication app(argc, argv);
    const QStringList arguments = app.arguments();
    const ProgramFolder folder = ChooseThisProgramFolder(arguments);
    const QString& appDir = folder.root;
    QTextStream out(stdout);
    // A running workstation changes the store while it is looked at: the check waits its turn.
    QDir().mkpath(appDir);
    // The lock is released when this object is destroyed, so it must stay in scope until
    // RunStoreCheck has returned.
    QLockFile lock(AppPaths(appDir).lockFile());
    // Zero keeps a lock from expiring by age, however long a workstation has been running.
    lock.setStaleLockTime(0);
    // One attempt without waiting. Only a lock held by someone else ends the command here; other
    // lock errors let the check go on.
    if (!lock.tryLock(0) && lock.error() == QLockFile::LockFailedError) {
        out << "A workstation is running on " << appDir << "; close it before the check.\n";
        return kFolderInUse;
    }
    // An installed workstation's folder checked before its first start is laid out as that
    // start would, so a fresh folder is a clean one.
    QTextStream err(stderr);
    // Comes after the lock test, so the folder of a running workstation is not laid out anew.
    PrepareProgramFolder(folder, err);
    Workstation ws(appDir, std::make_unique<SettingsStore>());
    // Must precede RunStoreCheck, whose repair reads uniquePatientId from these settings.
    LoadSettings(*ws.store, ws.settings);
    return RunStoreCheck(ws, arguments.contains(QStringLiteral("--repair")), out);
}

} // namespace torvelle
