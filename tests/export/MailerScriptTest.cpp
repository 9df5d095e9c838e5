// The shipped mail program: the desktop's composer gets the subject, the message and the archive
// as plain arguments; without a composer the operator learns where the mail folder is.
#include "ExportFixture.h"
#include "ImageFixtures.h"
#include "export/MailExport.h"

#include <QDir>
#include <QFile>
#include <QProcess>
#include <gtest/gtest.h>

using namespace torvelle;
using namespace torvelle::test;

namespace {

// Runs the shipped mail program as a child process in an environment that holds only PATH, HOME
// and what a test adds. A test first puts fake composer or message programs into fakeBin() and
// writes the texts, then calls run() and checks the exit code, the recorded arguments, the error
// log and the note file. The exit codes tell the outcomes apart: 0 when the composer took the
// mail, 1 when none did, 2 when the folder is not there. The mail folder's own name carries shell
// syntax, so a path that gets evaluated would show up as a wrong argument or a stray file.
struct MailerFixture : ExportFixture {
    // The base class is built first, so paths can already be used for mailFolder here.
    MailerFixture() : mailFolder(paths.exportDir() + "/20090108143005 $(touch pwned) `id`") {
        QDir().mkpath(mailFolder);
        QDir().mkpath(fakeBin());
        QDir().mkpath(tools());
        // The few programs the mail program needs besides its shell's own commands.
        for (const char* tool : {"mkdir", "date"})
            QFile::link(QStringLiteral("/usr/bin/") + tool, tools() + "/" + tool);
        folder.write("Export/20090108143005 $(touch pwned) `id`/images.zip", "zip");
    }
    QString fakeBin() const { return folder.file("fakebin"); }
    QString tools() const { return folder.file("tools"); }
    void writeTexts(const QString& subject, const QString& message) const {
        // Takes the name from mailFolder, so the texts land in the folder that run() is given.
        const QString rel = "Export/" + QFileInfo(mailFolder).fileName();
        folder.write(rel + "/subject.txt", MailTextFileContent(subject));
        folder.write(rel + "/message.txt", MailTextFileContent(message));
    }
    // Runs the mail program on argument with only the fake programs and the tools on PATH.
    int run(const QString& argument, const QMap<QString, QString>& variables = {}) const {
        QProcess process;
        // Starts empty instead of copying the test's own environment, so an installed composer or
        // a real DISPLAY cannot influence the result.
        QProcessEnvironment environment;
        environment.insert("PATH", fakeBin() + ":" + tools());
        environment.insert("HOME", folder.path());
        // These come last, so a test can also replace PATH or HOME.
        for (auto it = variables.begin(); it != variables.end(); ++it)
            environment.insert(it.key(), it.value());
        process.setProcessEnvironment(environment);
        process.start(paths.mailerProgram(), {argument});
        // -1 stands for a program that did not start, hung or crashed, which keeps it apart from
        // the script's own codes 0, 1 and 2.
        if (!process.waitForFinished(30000))
            return -1;
        return process.exitStatus() == QProcess::NormalExit ? process.exitCode() : -1;
    }
    QString errorLog() const {
        return QString::fromUtf8(fixtures::ReadFileBytes(log.errorLogPath()));
    }
    QString mailFolder;
};

} // namespace

TEST(Mailer, IsLaidOutBesideTheProgramAndRunnable) {
    ExportFixture f;
    EXPECT_TRUE(QFileInfo(f.paths.mailerProgram()).isExecutable());
}

TEST(Mailer, HandsSubjectMessageAndArchiveToTheComposerByteForByte) {
    MailerFixture f;
    ASSERT_TRUE(WriteScript(f.fakeBin() + "/xdg-email", RecordingScript(0)));
    const QString subject = QStringLiteral("Rex \"Bello\" $(reboot) `id`\n; rm -rf ~ 'Åsa' \\n");
    QString message = QStringLiteral("Hallo $USER,\n\n`uname -a` \"q\" 'single' $(date) \\t\n"
                                     "-- \nÄrzte & Söhne");
    // Fills the message up to exactly 10000 characters, to show that a long text arrives uncut as
    // one argument.
    message += QString(10000 - message.size(), QLatin1Char('y'));
    f.writeTexts(subject, message);

    EXPECT_EQ(f.run(f.mailFolder), 0);
    // The text files hold CR LF breaks and an added CR LF at the end. The composer must get the
    // message with plain LF and without that ending, and the subject with its line break turned
    // into a space.
    const QList<QByteArray> expected = {
        "--utf8",
        "--subject",
        QString(subject).replace('\n', ' ').toUtf8(), // a subject is one line
        "--body",
        message.toUtf8(),
        "--attach",
        (f.mailFolder + "/images.zip").toUtf8(),
    };
    EXPECT_EQ(RecordedArguments(f.fakeBin() + "/argv.bin"), expected);
    for (const QString& where : {f.paths.root(), f.mailFolder, f.fakeBin()})
        EXPECT_FALSE(QFileInfo::exists(where + "/pwned")) << qPrintable(where);
    EXPECT_FALSE(QFileInfo::exists(f.mailFolder + "/mail-not-sent.txt"));
}

TEST(Mailer, WithoutAComposerTellsTheOperatorWhereTheMailFolderIs) {
    MailerFixture f;
    // The composer is found but exits with 3, which has to be treated like having none.
    ASSERT_TRUE(WriteScript(f.fakeBin() + "/xdg-email", RecordingScript(3)));
    ASSERT_TRUE(WriteScript(f.fakeBin() + "/xmessage", RecordingScript(0, "xmessage")));
    f.writeTexts("s", "m");
    const QString note = QString::fromUtf8("Es konnte kein E-Mail-Programm geöffnet werden:");
    // DISPLAY is set so that a message window is possible, and TORVELLE_MAILER_NOTE supplies the
    // text shown above the folder.
    EXPECT_EQ(f.run(f.mailFolder, {{"DISPLAY", ":97"}, {"TORVELLE_MAILER_NOTE", note}}), 1);
    EXPECT_EQ(RecordedArguments(f.fakeBin() + "/xmessage.bin"),
              (QList<QByteArray>{"-center", (note + "\n" + f.mailFolder).toUtf8()}));
    EXPECT_TRUE(f.errorLog().contains(f.mailFolder)) << qPrintable(f.errorLog());
    // The entry ends with its source, "mailer", after a tab, and with CR LF.
    EXPECT_TRUE(f.errorLog().endsWith("\tmailer\r\n")) << qPrintable(f.errorLog());
    // The operator has already seen the message, so no note file is needed.
    EXPECT_FALSE(QFileInfo::exists(f.mailFolder + "/mail-not-sent.txt"));
}

TEST(Mailer, WithNeitherComposerNorMessageProgramLeavesANoteInTheFolderAndTheLog) {
    MailerFixture f;
    f.writeTexts("s", "m");
    // No fake program is in place and neither DISPLAY nor a note text is set, so the script falls
    // back to its built-in English text and a file.
    EXPECT_EQ(f.run(f.mailFolder), 1);
    EXPECT_EQ(fixtures::ReadFileBytes(f.mailFolder + "/mail-not-sent.txt"),
              ("No mail composer could be opened. The pictures (images.zip), the subject and the "
               "message are in the folder:\n" +
               f.mailFolder + "\r\n")
                  .toUtf8());
    EXPECT_TRUE(f.errorLog().contains(f.mailFolder)) << qPrintable(f.errorLog());
}

TEST(Mailer, AFolderThatIsNotThereIsLoggedAndNothingStarts) {
    MailerFixture f;
    // This composer would succeed, so a missing record shows that the script stopped before
    // calling it.
    ASSERT_TRUE(WriteScript(f.fakeBin() + "/xdg-email", RecordingScript(0)));
    EXPECT_EQ(f.run(f.paths.exportDir() + "/gone"), 2);
    EXPECT_FALSE(QFileInfo::exists(f.fakeBin() + "/argv.bin"));
    EXPECT_TRUE(f.errorLog().contains("gone")) << qPrintable(f.errorLog());
}
