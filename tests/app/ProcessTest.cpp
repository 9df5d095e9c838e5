// Runs the real workstation program on a temporary program folder.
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

struct Workstation {
    QProcess process;

    void start(const TestProgramFolder& folder) { StartWorkstation(process, folder); }
    ~Workstation() {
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
    ASSERT_TRUE(second.process.waitForFinished(10000));
    EXPECT_EQ(second.process.exitCode(), 0);
    EXPECT_EQ(first.process.state(), QProcess::Running);

    folder.write("Export/7.8.9.dcm", "left behind");
    folder.write("Export/staged.jpg", "picture");
    first.process.terminate(); // SIGTERM, as at a system shutdown
    ASSERT_TRUE(first.process.waitForFinished(15000));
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
    folder.write("Logs", "a file where the log folder should be");
    Workstation ws;
    ws.start(folder);
    ASSERT_TRUE(WaitForMainWindow(folder, ws.process));
    ws.process.terminate();
    ASSERT_TRUE(ws.process.waitForFinished(15000));
    EXPECT_EQ(ws.process.exitCode(), 0);
}
