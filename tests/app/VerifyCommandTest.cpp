// "torvelle --verify" as a service technician runs it: the built program, no display, one line per
// configured node and an exit code that says whether every node answered.
#include "NetFixtures.h"
#include "TestScp.h"
#include "support/TestProgramFolder.h"

#include <QDir>
#include <QProcess>
#include <QTemporaryDir>
#include <gtest/gtest.h>

using namespace torvelle::test;

namespace {

// The defaults stand for a run that never finished: -1 matches neither the 0 nor the 1 the tests
// expect, so a hang or a failed start shows up as a failed check.
struct VerifyRun {
    int exitCode = -1;
    QStringList lines;
};

// Writes the ini into a temporary folder and points XDG_CONFIG_HOME there, so the child process
// reads this configuration. The folder must outlive the process: `config` is declared before
// `process` and so is destroyed after it.
VerifyRun RunVerify(const QByteArray& ini) {
    QTemporaryDir config;
    QDir().mkpath(config.filePath(QStringLiteral("Quarnel")));
    QFile file(config.filePath(QStringLiteral("Quarnel/Quarnel.ini")));
    file.open(QIODevice::WriteOnly);
    file.write(ini);
    // Closing flushes the buffered text to disk before the child process starts and reads it.
    file.close();
    QProcessEnvironment env = QProcessEnvironment::systemEnvironment();
    env.insert(QStringLiteral("XDG_CONFIG_HOME"), config.path());
    // Neither a display nor Qt's offscreen platform: the command must need no window system.
    env.remove(QStringLiteral("DISPLAY"));
    env.remove(QStringLiteral("WAYLAND_DISPLAY"));
    env.remove(QStringLiteral("QT_QPA_PLATFORM"));
    QProcess process;
    process.setProcessEnvironment(env);
    process.start(BuiltExecutable(), {QStringLiteral("--verify")});
    VerifyRun run;
    if (!process.waitForFinished(30000))
        return run;
    run.exitCode = process.exitCode();
    // Output ending in a newline would otherwise add an empty last entry and upset the line
    // counts.
    run.lines = QString::fromUtf8(process.readAllStandardOutput()).split('\n', Qt::SkipEmptyParts);
    return run;
}

// The prefix goes in front of each key: "Remote1_" gives Remote1_AET, while "Remote" gives
// RemoteAET.
QByteArray Node(const char* prefix, const TestScp& peer) {
    return QByteArray(prefix) + "AET=" + QByteArray::fromStdString(peer.aet()) + "\n" + prefix +
           "IP=127.0.0.1\n" + prefix + "Port=" + QByteArray::number(peer.port()) + "\n";
}

} // namespace

TEST(VerifyCommand, PrintsALinePerNodeAndSucceedsWhenEveryNodeAnswers) {
    TestScp archive({.aet = "ARCHIVE"});
    TestScp worklist({.aet = "WORKLIST"});

    const VerifyRun run = RunVerify("[Stolvar]\nLocalAET=TORVELLE\n" + Node("Remote1_", archive) +
                                    "[Worklist]\nLocalAET=TORVELLE\n" + Node("Remote", worklist));

    EXPECT_EQ(run.exitCode, 0);
    ASSERT_EQ(run.lines.size(), 2) << run.lines.join('\n').toStdString();
    // The tab after Success closes the status column; whatever follows it is left unchecked.
    EXPECT_TRUE(run.lines[0].startsWith(
        QStringLiteral("Archive 1\tARCHIVE\t127.0.0.1\t%1\tSuccess\t").arg(archive.port())))
        << run.lines[0].toStdString();
    EXPECT_TRUE(run.lines[1].startsWith(
        QStringLiteral("Worklist\tWORKLIST\t127.0.0.1\t%1\tSuccess\t").arg(worklist.port())))
        << run.lines[1].toStdString();
    // Counted at the peer, so a printed Success must come with exactly one echo received.
    EXPECT_EQ(archive.echoes(), 1);
    EXPECT_EQ(worklist.echoes(), 1);
}

TEST(VerifyCommand, ExitsWithOneWhenANodeFailsAndStillChecksTheOthers) {
    TestScp printer({.aet = "PRINTER"});
    const unsigned short nobody = FreePort();

    // KeyNames lists the printer, and its name prefixes the keys with one backslash, as in
    // Film\AET. The unreachable node comes first, so the printer's line proves that checking went
    // on after a failure.
    const VerifyRun run = RunVerify(
        "[Stolvar]\nLocalAET=TORVELLE\nRemote1_AET=DOWN\nRemote1_IP=127.0.0.1\nRemote1_Port=" +
        QByteArray::number(nobody) + "\n[Printers]\nKeyNames=Film\nFilm\\AET=PRINTER\n" +
        "Film\\IP=127.0.0.1\nFilm\\Port=" + QByteArray::number(printer.port()) + "\n");

    EXPECT_EQ(run.exitCode, 1);
    ASSERT_EQ(run.lines.size(), 2) << run.lines.join('\n').toStdString();
    EXPECT_TRUE(
        run.lines[0].startsWith(QStringLiteral("Archive 1\tDOWN\t127.0.0.1\t%1\t").arg(nobody)));
    // The wording of the failure is left open; only Success is ruled out.
    EXPECT_FALSE(run.lines[0].contains(QLatin1String("Success"))) << run.lines[0].toStdString();
    EXPECT_TRUE(run.lines[1].startsWith(QStringLiteral("Printer Film\tPRINTER\t")))
        << run.lines[1].toStdString();
    EXPECT_TRUE(run.lines[1].contains(QLatin1String("\tSuccess\t"))) << run.lines[1].toStdString();
}
