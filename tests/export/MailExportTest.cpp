// The mail folder: which images go in, what the text files hold, that only a complete archive
// leads on, and how the mail program is started.
#include "export/MailExport.h"

#include "ExportFixture.h"
#include "ImageFixtures.h"

#include <QDir>
#include <QFile>
#include <gtest/gtest.h>

using namespace torvelle;
using namespace torvelle::test;

namespace {

// Follows a mail from the marked slots to the started mail program. BuildExportFileList picks the
// files, PrepareMail exports and packs them and then writes the subject and message files, and
// StartMailer passes the finished folder to an external program. PrepareMail writes the texts only
// after the archive succeeded, so their absence marks a failed send. The fixed kNow lets a test
// know the folder before PrepareMail makes it, which the zip failure test uses to block the
// archive's place in advance.
const QDateTime kNow(QDate(2009, 1, 8), QTime(14, 30, 5));

// Quotes, a command substitution, backticks, a variable, a redirection, line breaks.
const QString kHostile = QStringLiteral("\"Rex\" & 'Bella' $(touch /tmp/pwned) `id` $HOME > /x;\n"
                                        "Grüße, Åsa — ok?\\n %s %1");

QString LongText() {
    QString text;
    while (text.size() < 10000)
        text += QStringLiteral("Zeile ÄÖÜ åäö $(x) \"q\" ");
    // Cuts the last repetition so the text has exactly 10000 UTF-16 units. The umlauts take two
    // bytes each in UTF-8, so the file is longer than that.
    return text.left(10000);
}

} // namespace

TEST(BuildExportFileList, TakesTheMarkedSlotsStillInTheStudyInStripOrder) {
    // A slot counts only with both flags set and a path: b lacks the first flag, c the second, and
    // the fourth has no path. That leaves a and e.
    const SlotMark marks[] = {
        {"/a.dcm", true, true}, {"/b.dcm", false, true}, {"/c.dcm", true, false},
        {"", true, true},       {"/e.dcm", true, true},
    };
    EXPECT_EQ(BuildExportFileList(marks), (QStringList{"/a.dcm", "/e.dcm"}));
    EXPECT_TRUE(BuildExportFileList({}).isEmpty());
}

TEST(MailTextFileContent, IsTheTextAsTypedInUtf8WithCrLfLineBreaksAndACrLfAtTheEnd) {
    // A lone CR, a lone LF, a CR LF pair and U+2029 each become one CR LF; a pair must not turn
    // into two breaks. The final CR LF is added even when the text ends in a break, so "two\n"
    // ends in two of them and an empty text gives one.
    const struct {
        QString text;
        QByteArray content;
    } cases[] = {
        {"", "\r\n"},
        {"Röntgen Åsa", "R\xc3\xb6ntgen \xc3\x85sa\r\n"},
        {"one\ntwo\n", "one\r\ntwo\r\n\r\n"},
        {"one\r\ntwo\rthree", "one\r\ntwo\r\nthree\r\n"},
        {QStringLiteral("one\u2029two"), "one\r\ntwo\r\n"},
        {kHostile, QString(kHostile).replace("\n", "\r\n").toUtf8() + "\r\n"},
        {LongText(), LongText().toUtf8() + "\r\n"},
    };
    for (const auto& c : cases)
        EXPECT_EQ(MailTextFileContent(c.text), c.content) << qPrintable(c.text.left(40));
}

TEST(PrepareMail, ACompleteSendLeavesExactlyTheArchiveAndTheTwoTextFiles) {
    ExportFixture f;
    const MailJob job{{f.storedImage(0), f.storedImage(2)}, {}, f.paths.exportDir()};
    const MailOutcome outcome =
        PrepareMail(job, {kHostile, LongText()}, kNow, f.log, [](int, int) {});
    ASSERT_TRUE(outcome.complete());
    EXPECT_EQ(outcome.missing(), 0);
    const QString folder = f.paths.exportDir() + "/20090108143005";
    EXPECT_EQ(outcome.pictures.folder, folder);
    // Both pictures are in the archive by now and no longer lie beside it.
    EXPECT_EQ(EntriesOf(folder), (QStringList{"images.zip", "message.txt", "subject.txt"}));
    EXPECT_EQ(fixtures::ReadFileBytes(folder + "/subject.txt"), MailTextFileContent(kHostile));
    EXPECT_EQ(fixtures::ReadFileBytes(folder + "/message.txt"), MailTextFileContent(LongText()));
    // A shell expanding the subject would have run the touch in kHostile and made this file.
    EXPECT_FALSE(QFileInfo::exists("/tmp/pwned"));
}

TEST(PrepareMail, AZipFailureKeepsThePicturesAndWritesNoTextFile) {
    ExportFixture f;
    // An archive that cannot be replaced where this Send will pack.
    QDir().mkpath(f.paths.exportDir() + "/20090108143005/images.zip/inside");
    const MailJob job{{f.storedImage(0), f.storedImage(0)}, {}, f.paths.exportDir()};
    const MailOutcome outcome = PrepareMail(job, {"subject", "message"}, kNow, f.log);
    EXPECT_FALSE(outcome.complete());
    // An old archive that cannot be removed gives kZipError; kZipFailed is the code for a failure
    // during packing.
    EXPECT_EQ(outcome.zip, kZipError);
    ASSERT_EQ(outcome.pictures.pictures.size(), 2);
    for (const QString& picture : outcome.pictures.pictures)
        EXPECT_EQ(JpegSize(picture), QSize(64, 48));
    EXPECT_FALSE(QFileInfo::exists(outcome.pictures.folder + "/subject.txt"));
    EXPECT_FALSE(QFileInfo::exists(outcome.pictures.folder + "/message.txt"));
}

TEST(PrepareMail, AMissingImageIsCountedAndOnlyTheOthersAreInTheArchive) {
    ExportFixture f;
    const MailJob job{{f.storedImage(0), f.paths.dcmImg() + "/gone.dcm", f.storedImage(0)},
                      {},
                      f.paths.exportDir()};
    const MailOutcome outcome = PrepareMail(job, {"s", "m"}, kNow, f.log);
    // complete() does not mean that every image went in. Here 3 were requested and 2 packed, and
    // only missing() tells the caller about the third.
    EXPECT_TRUE(outcome.complete());
    EXPECT_EQ(outcome.requested, 3);
    EXPECT_EQ(outcome.missing(), 1);
    EXPECT_EQ(outcome.pictures.failedFiles, QStringList{job.files[1]});
}

TEST(StartMailer, HandsTheFolderOverAsOneArgumentByteForByteWithoutAShell) {
    ExportFixture f;
    const QString mailer = f.folder.file("mailer");
    // Clears the path first, so the script becomes a file of its own and is not written into
    // something already there.
    QFile::remove(mailer);
    ASSERT_TRUE(WriteScript(mailer, RecordingScript()));
    const QString folder =
        f.folder.file("Export dir $(touch pwned) `touch pwned2` ; 'q' \"d\" Åsa/20090108143005");
    QDir().mkpath(folder);

    ASSERT_TRUE(StartMailer(mailer, folder, "note", f.log));
    const QString record = f.folder.file("argv.bin");
    // A successful start does not mean the program has run yet, so its record has to be waited
    // for.
    ASSERT_TRUE(WaitFor([&] { return QFileInfo::exists(record); }));
    // The path holds spaces, quotes and a semicolon. Splitting or expanding it would change the
    // number of arguments or their bytes.
    EXPECT_EQ(RecordedArguments(record), QList<QByteArray>{folder.toUtf8()});
    // The touch commands use relative names, so both folders are searched for their files.
    for (const QString& where : {f.folder.path(), folder})
        for (const char* name : {"pwned", "pwned2"})
            EXPECT_FALSE(QFileInfo::exists(where + "/" + name)) << qPrintable(where);
}

TEST(StartMailer, AMissingMailProgramIsLoggedAndReportedAsNotStarted) {
    ExportFixture f;
    QFile::remove(f.folder.file("mailer"));
    EXPECT_FALSE(StartMailer(f.folder.file("mailer"), f.paths.exportDir(), "note", f.log));
    EXPECT_EQ(f.errorsAt("MainForm mnuFileExportEmail").size(), 1);
}
