// Runs the real workstation program on a temporary program folder.
#include "app/ProgramInfo.h"
#include "support/StoredImages.h"
#include "support/TestProgramFolder.h"

#include <QDeadlineTimer>
#include <QDir>
#include <QFile>
#include <QProcess>
#include <QThread>
#include <gtest/gtest.h>

using torvelle::test::StartWorkstation;
using torvelle::test::TestProgramFolder;

namespace {

// Owns one running program. Tests declare it after their folder, so the process has ended before
// the folder it works in is removed.
struct Workstation {
    QProcess process;

    void start(const TestProgramFolder& folder) { StartWorkstation(process, folder); }
    ~Workstation() {
        // An ASSERT that fails returns from the test at once; the destructor then ends a program
        // that would otherwise go on running. The wait lets the killed process be gone before
        // QProcess itself is destroyed.
        if (process.state() != QProcess::NotRunning) {
            process.kill();
            process.waitForFinished(5000);
        }
    }
};

// The main window has loaded once the start-up has created the staging folder.
bool WaitForMainWindow(const TestProgramFolder& folder, QProcess& process) {
    QDeadlineTimer deadline(20000);
    while (!deadline.hasExpired()) {
        if (QFileInfo(folder.file("Export")).isDir())
            return true;
        // Serves as the pause of 50 ms between two looks at the folder and also ends the wait
        // early when the program stops before its window has loaded.
        if (process.waitForFinished(50))
            return false;
    }
    return false;
}

} // namespace

TEST(Process, ASecondStartEndsAtOnceAndSigtermRunsTheOrderlyExit) {
    TestProgramFolder folder;
    Workstation first;
    first.start(folder);
    ASSERT_TRUE(WaitForMainWindow(folder, first.process));

    Workstation second;
    second.start(folder);
    // The second program must end by itself with code 0 while the first, on the same folder, runs
    // on.
    ASSERT_TRUE(second.process.waitForFinished(10000));
    EXPECT_EQ(second.process.exitCode(), 0);
    EXPECT_EQ(first.process.state(), QProcess::Running);

    // Two leftovers for the exit to deal with: both must leave Export, and the .dcm must turn up
    // in dcmImg under the same name.
    folder.write("Export/7.8.9.dcm", "left behind");
    folder.write("Export/staged.jpg", "picture");
    first.process.terminate(); // SIGTERM, as at a system shutdown
    ASSERT_TRUE(first.process.waitForFinished(15000));
    // A program that does not handle SIGTERM is ended by the signal, which QProcess reports as
    // CrashExit. NormalExit shows that the program's own exit ran.
    EXPECT_EQ(first.process.exitStatus(), QProcess::NormalExit);
    EXPECT_TRUE(QDir(folder.file("Export")).entryList(QDir::Files).isEmpty());
    EXPECT_TRUE(QFile::exists(folder.file("dcmImg/7.8.9.dcm")));
    QFile settings(folder.file("config/Quarnel/Quarnel.ini"));
    ASSERT_TRUE(settings.open(QIODevice::ReadOnly));
    EXPECT_TRUE(settings.readAll().contains("[Position]"));
}

TEST(Process, StartsWithoutLogsFolderBodypartsOrSplashSettings) {
    TestProgramFolder folder;
    QFile::remove(folder.file("LUT/Bodyparts.ini"));
    QDir(folder.file("Forms")).removeRecursively();
    // A plain file of that name keeps the program from creating or using a folder there, so
    // logging has no place to go.
    folder.write("Logs", "a file where the log folder should be");
    Workstation ws;
    ws.start(folder);
    ASSERT_TRUE(WaitForMainWindow(folder, ws.process));
    ws.process.terminate();
    ASSERT_TRUE(ws.process.waitForFinished(15000));
    EXPECT_EQ(ws.process.exitCode(), 0);
}

namespace {

struct CheckRun {
    // Stays at -1 when the program timed out or crashed, which no expected code in these tests
    // equals.
    int exitCode = -1;
    QStringList lines;
};

// The program with arguments and without a display: it must open no window.
CheckRun RunWithoutDisplay(const QStringList& arguments, const QString& configHome) {
    QProcess process;
    QProcessEnvironment env = QProcessEnvironment::systemEnvironment();
    env.remove("DISPLAY");
    env.remove("WAYLAND_DISPLAY");
    // A platform set for the test run, such as offscreen, would let a window open unnoticed
    // without any display.
    env.remove("QT_QPA_PLATFORM");
    // Keeps the program's settings inside the test's folder and away from those of the user
    // running the tests.
    env.insert("XDG_CONFIG_HOME", configHome);
    process.setProcessEnvironment(env);
    process.start(torvelle::test::BuiltExecutable(), arguments);
    CheckRun run;
    if (!process.waitForFinished(60000))
        return run;
    // exitCode() has a meaning only after a normal exit, so a crash is mapped to -1.
    run.exitCode = process.exitStatus() == QProcess::NormalExit ? process.exitCode() : -1;
    // Dropping empty parts removes the piece after the final line break, so last() is the
    // program's closing summary line.
    run.lines = QString::fromUtf8(process.readAllStandardOutput()).split('\n', Qt::SkipEmptyParts);
    return run;
}

// torvelle --check-store on folder.
CheckRun CheckStore(const TestProgramFolder& folder, const QStringList& extra = {}) {
    return RunWithoutDisplay(QStringList{"--check-store", "--app-dir", folder.path()} + extra,
                             folder.file("config"));
}

} // namespace

TEST(Process, VersionAndHelpPrintWithoutAWindowAndTouchNoProgramFolder) {
    TestProgramFolder folder(false);
    // Only the path is made up here. The check at the end of the test fails if any of the calls
    // creates the folder.
    const QString appDir = folder.file("never-made");
    struct Case {
        QStringList arguments;
        QString firstLine;
    } cases[] = {
        {{"--version"}, "torvelle " + torvelle::VersionNumber()},
        {{"--app-dir", appDir, "--version"}, "torvelle " + torvelle::VersionNumber()},
        {{"--help"}, "Usage: torvelle [--app-dir DIR] [--check-store [--repair] | --verify]"},
        {{"--check-store", "--help"},
         "Usage: torvelle [--app-dir DIR] [--check-store [--repair] | --verify]"},
    };
    // Each case runs a new process. The last one shows that --help wins over --check-store, and
    // the second that --app-dir does not get in the way of --version.
    for (const Case& c : cases) {
        SCOPED_TRACE(c.arguments.join(' ').toStdString());
        const CheckRun run = RunWithoutDisplay(c.arguments, folder.file("config"));
        EXPECT_EQ(run.exitCode, 0);
        ASSERT_FALSE(run.lines.isEmpty());
        EXPECT_EQ(run.lines.first(), c.firstLine);
    }
    const CheckRun help = RunWithoutDisplay({"--help"}, folder.file("config"));
    for (const char* option :
         {"--app-dir DIR", "--check-store", "--repair", "--verify", "--version", "--help"})
        EXPECT_TRUE(help.lines.join('\n').contains(option)) << option;
    EXPECT_FALSE(QFileInfo::exists(appDir));
}

TEST(Process, CheckStorePrintsWhatIsWrongWithoutAWindowAndRepairDoesWhatTheStartDoes) {
    TestProgramFolder folder;
    ASSERT_TRUE(QFile::copy(folder.file("defaultlocal.mdb"), folder.file("local.mdb")));
    // QFile::copy takes over the permissions of its source, so the copy is made writable for its
    // owner before the program works on it.
    QFile::setPermissions(folder.file("local.mdb"), QFile::ReadOwner | QFile::WriteOwner);
    // Three faults are planted, one of each kind: a good image without a row, a file that is not
    // DICOM and a half-written .part file. The summary must count exactly these 3.
    const QString orphan = torvelle::test::WriteStoredImage(folder.file("dcmImg"));
    ASSERT_FALSE(orphan.isEmpty());
    const QString name = QFileInfo(orphan).fileName();
    folder.write("dcmImg/broken.dcm", "not DICOM");
    folder.write("dcmImg/" + name + ".part", "half");

    const CheckRun check = CheckStore(folder);
    EXPECT_EQ(check.exitCode, 1);
    EXPECT_TRUE(check.lines.contains("file without row: dcmImg/" + name))
        << qPrintable(check.lines.join('\n'));
    EXPECT_TRUE(check.lines.contains("unreadable stored file: dcmImg/broken.dcm"));
    EXPECT_TRUE(check.lines.contains("stale temporary file: dcmImg/" + name + ".part"));
    EXPECT_EQ(check.lines.last(), "3 problems found");
    // A check without --repair must only report, so the temporary file is still there.
    EXPECT_TRUE(QFile::exists(folder.file("dcmImg/" + name + ".part")));

    const CheckRun repair = CheckStore(folder, {"--repair"});
    EXPECT_EQ(repair.exitCode, 1); // the unreadable file is for a person to decide about
    EXPECT_TRUE(repair.lines.contains("unreadable stored file: dcmImg/broken.dcm"))
        << qPrintable(repair.lines.join('\n'));
    // Of the 3 faults the repair settles the missing row and the .part file, which leaves 1 and
    // keeps the exit code at 1.
    EXPECT_EQ(repair.lines.last(), "1 problems left");
    EXPECT_FALSE(QFile::exists(folder.file("dcmImg/" + name + ".part")));

    QFile::remove(folder.file("dcmImg/broken.dcm"));
    // A fresh check shows that the repair lasted: the former orphan is no longer reported once the
    // unreadable file has been taken away.
    const CheckRun clean = CheckStore(folder);
    EXPECT_EQ(clean.exitCode, 0) << qPrintable(clean.lines.join('\n'));
    EXPECT_EQ(clean.lines.last(), "0 problems found");
}

TEST(Process, CheckStoreWaitsForARunningWorkstationToClose) {
    TestProgramFolder folder;
    Workstation running;
    running.start(folder);
    ASSERT_TRUE(WaitForMainWindow(folder, running.process));
    const CheckRun check = CheckStore(folder);
    // Code 2 stands apart from 0 for no problems and 1 for problems found: while a workstation
    // runs on the folder, the check ends without either verdict.
    EXPECT_EQ(check.exitCode, 2);
    running.process.terminate();
    ASSERT_TRUE(running.process.waitForFinished(15000));
}
