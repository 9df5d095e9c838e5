// The e-mail dialog and the e-mail command as the operator meets them.
#include "export/ui/ExportForm.h"

#include "ExportFixture.h"
#include "ImageFixtures.h"
#include "core/Texts.h"
#include "export/ui/ExportCommands.h"

#include <QApplication>
#include <QDir>
#include <QLabel>
#include <QLineEdit>
#include <QPlainTextEdit>
#include <QProgressBar>
#include <QPushButton>
#include <QSignalSpy>
#include <QTest>
#include <QTimer>
#include <gtest/gtest.h>

using namespace torvelle;
using namespace torvelle::test;

namespace {

struct Recorded {
    QStringList errors, questions;
};

// The prompts answer at once instead of opening a window that would block the test. They hold r by
// reference, so the Recorded must outlive the form.
ExportForm::Prompts RecordingPrompts(Recorded& r, bool sendRest = true) {
    ExportForm::Prompts p;
    p.showError = [&r](QWidget*, const QString& text) { r.errors.append(text); };
    p.askSendRest = [&r, sendRest](QWidget*, const QString& text) {
        r.questions.append(text);
        return sendRest;
    };
    return p;
}

struct FormFixture : ExportFixture {
    explicit FormFixture(int languageNumber = 1)
        : language(paths.languageDb(), languageNumber, log) {}
    // An empty exportDir means the fixture's own export folder. The form is opened with show() and
    // not exec(), so the test keeps control and can click and inspect it.
    std::unique_ptr<ExportForm> open(const QStringList& files, Recorded& r, bool sendRest = true,
                                     const QString& exportDir = {}) {
        auto form = std::make_unique<ExportForm>(
            MailJob{files, {}, exportDir.isEmpty() ? paths.exportDir() : exportDir}, language, log,
            runner, RecordingPrompts(r, sendRest));
        form->show();
        return form;
    }
    LanguageDatabase language;
};

// Clicks Send and waits until its work has ended.
bool Send(ExportForm& form) {
    // wait() needs a signal that arrives after it begins. That holds because the result of the
    // work is delivered through the event loop, which runs again only inside wait(). True means
    // that the send ended, even if it failed.
    QSignalSpy finished(&form, &ExportForm::sendFinished);
    QTest::mouseClick(form.sendButton(), Qt::LeftButton);
    return finished.wait(60000);
}

// Does nothing unless the environment variable names a folder, so an ordinary run leaves no
// pictures.
void SaveScreenshot(QWidget& window, const QString& name) {
    const QByteArray dir = qgetenv("TORVELLE_SCREENSHOT_DIR");
    if (dir.isEmpty())
        return;
    QDir().mkpath(QString::fromLocal8Bit(dir));
    window.grab().save(QString::fromLocal8Bit(dir) + "/" + name + ".png");
}

} // namespace

TEST(ExportForm, ShowsItsTextsInTheChosenLanguage) {
    const struct {
        int language;
        const char* caption;
        const char* send;
        const char* cancel;
        const char* subject;
        const char* message;
    } cases[] = {
        {0, "E-Mail senden", "Senden", "Abbrechen", "Betreff:", "Nachricht:"},
        {1, "Send E-Mail", "Send", "Cancel", "Subject:", "Message:"},
        {2, "Skicka e-post", "Skicka", "Avbryt", "Ämne:", "Meddelande:"},
    };
    for (const auto& c : cases) {
        FormFixture f(c.language);
        Recorded r;
        auto form = f.open({f.storedImage(0)}, r);
        EXPECT_EQ(form->windowTitle(), QString::fromUtf8(c.caption));
        EXPECT_EQ(form->sendButton()->text(), QString::fromUtf8(c.send));
        EXPECT_EQ(form->cancelButton()->text(), QString::fromUtf8(c.cancel));
        EXPECT_EQ(form->findChild<QLabel*>("lblSubject")->text(), QString::fromUtf8(c.subject));
        EXPECT_EQ(form->findChild<QLabel*>("lblMessage")->text(), QString::fromUtf8(c.message));
        // The bar counts images: one file gives a maximum of 1, and nothing is done yet.
        EXPECT_EQ(form->progressBar()->value(), 0);
        EXPECT_EQ(form->progressBar()->maximum(), 1);
        EXPECT_TRUE(f.errorsAt("ExportForm Form_Load").isEmpty());
        // These texts serve only the screenshot, where dashes, umlauts and blank lines can be
        // looked at; nothing below checks them.
        form->subjectBox()->setText(QString::fromUtf8("Rex — Röntgen Thorax"));
        form->messageBox()->setPlainText(QString::fromUtf8("Guten Tag,\n\nanbei die Bilder.\nÅsa"));
        SaveScreenshot(*form, QStringLiteral("ExportForm_%1").arg(c.language));
    }
}

TEST(ExportTexts, EveryMessageOfTheExportIsInTheTextTableInEveryLanguage) {
    ExportFixture f;
    const ExportTexts builtin = BuiltinExportTexts();
    // The order must follow kExportTextNames, because the loops below use one index for both
    // lists.
    auto all = [](const ExportTexts& t) {
        return QStringList{t.zipFailed,   t.nothingToPack, t.zipError,
                           t.textsFailed, t.someMissing,   t.mailerFailed,
                           t.mailerNote,  t.dicomFilter,   t.dicomFailed};
    };
    for (const int number : {0, 1, 2}) {
        LanguageDatabase language(f.paths.languageDb(), number, f.log);
        for (const char* name : kExportTextNames) {
            // GetTitleText is called here between an explicit open and close. LoadExportTexts
            // further down is given the closed database and has to leave it closed, which the last
            // check confirms.
            language.OpenLanguageDatabase();
            EXPECT_FALSE(language.GetTitleText(name).isEmpty()) << name << " " << number;
            language.CloseLanguageDatabase();
        }
        const QStringList texts = all(LoadExportTexts(language));
        for (int i = 0; i < texts.size(); ++i) {
            // The English rows are the built-in texts; the others are translations of them.
            if (number == 1)
                EXPECT_EQ(texts[i], all(builtin)[i]) << kExportTextNames[i];
            else if (i != 7) {
                // Index 7 is dicomFilter, the one text that may read the same in every language.
                // Any other text equal to the English one would mean that a translation is missing
                // or that the built-in text was used in its place.
                EXPECT_NE(texts[i], all(builtin)[i]) << kExportTextNames[i];
            }
        }
        // Entry 4 is someMissing, which needs two numbers, as in "1 of 2 images"; a translation
        // that loses a placeholder fails here.
        EXPECT_EQ(texts[4].count("%1") + texts[4].count("%2"), 2) << number;
        EXPECT_FALSE(language.isOpen());
    }
}

TEST(ExportForm, ASendMakesTheMailFolderSetsMailReadyAndCloses) {
    FormFixture f;
    Recorded r;
    auto form = f.open({f.storedImage(0), f.storedImage(2, 200, 150)}, r);
    form->subjectBox()->setText("Rex");
    form->messageBox()->setPlainText("line 1\nline 2");
    ASSERT_TRUE(Send(*form));
    // The form was never run with exec(), but accepting it still sets the result and hides it.
    EXPECT_EQ(form->result(), QDialog::Accepted);
    EXPECT_FALSE(form->isVisible());
    EXPECT_TRUE(r.errors.isEmpty());
    EXPECT_TRUE(r.questions.isEmpty());
    ASSERT_TRUE(form->handover().MailReady);
    const QString folder = form->handover().MailFolder;
    EXPECT_EQ(QFileInfo(folder).absolutePath(), f.paths.exportDir());
    // The exact list also proves that no loose pictures or temporary files stay beside the
    // archive.
    EXPECT_EQ(EntriesOf(folder), (QStringList{"images.zip", "message.txt", "subject.txt"}));
    // Each "\n" becomes "\r\n" and the last line gets an ending as well.
    EXPECT_EQ(fixtures::ReadFileBytes(folder + "/message.txt"), "line 1\r\nline 2\r\n");
    EXPECT_EQ(form->progressBar()->value(), 2);
    EXPECT_EQ(form->progressBar()->maximum(), 2);
    // A null override cursor means that every cursor set during the send was restored.
    EXPECT_EQ(QApplication::overrideCursor(), nullptr);
}

TEST(ExportForm, AnImageThatGaveNoPictureIsNamedInAQuestionAndOnlyYesMailsTheRest) {
    for (const bool yes : {false, true}) {
        FormFixture f;
        Recorded r;
        // gone.dcm is never created, so one of the two images is sure to fail while the other
        // gives a picture.
        auto form = f.open({f.storedImage(0), f.paths.dcmImg() + "/gone.dcm"}, r, yes);
        ASSERT_TRUE(Send(*form));
        EXPECT_EQ(r.questions,
                  QStringList{"1 of 2 images could not be exported and are missing from the "
                              "mail.\r\nSend the mail with the other pictures?"});
        EXPECT_EQ(form->handover().MailReady, yes);
        EXPECT_EQ(form->result(), yes ? QDialog::Accepted : QDialog::Rejected);
        // The bar counts images tried, not pictures made, so it reaches 2 although one failed.
        EXPECT_EQ(form->progressBar()->value(), 2);
        EXPECT_EQ(f.errorsAt("ExportForm ExportJPEG").size(), 1);
    }
}

TEST(ExportForm, AFailedSendTellsTheOperatorKeepsTheTextsAndStaysOpenForAnotherTry) {
    FormFixture f;
    Recorded r;
    // A plain file stands where the export folder should be, so no folder can be created below it
    // and every picture fails, although both images are readable.
    f.folder.write("blocked", "a file where the export folder should be");
    auto form = f.open({f.storedImage(0), f.storedImage(0)}, r, true, f.folder.file("blocked"));
    form->subjectBox()->setText("Rex");
    ASSERT_TRUE(Send(*form));
    EXPECT_EQ(r.errors, QStringList{"None of the images could be exported as a JPEG picture. No "
                                    "mail is made.\r\nView log-files for information."});
    EXPECT_TRUE(form->isVisible());
    EXPECT_FALSE(form->handover().MailReady);
    EXPECT_EQ(form->subjectBox()->text(), "Rex");
    // Send has to be enabled again, or the operator could not make the second try.
    EXPECT_TRUE(form->sendButton()->isEnabled());
    EXPECT_EQ(form->progressBar()->value(), 2);
    EXPECT_EQ(form->progressBar()->maximum(), 2);
    SaveScreenshot(*form, QStringLiteral("ExportForm_after_a_failed_send"));
}

TEST(ExportForm, CancelClosesWithoutMakingAFolder) {
    FormFixture f;
    Recorded r;
    auto form = f.open({f.storedImage(0)}, r);
    QTest::mouseClick(form->cancelButton(), Qt::LeftButton);
    EXPECT_EQ(form->result(), QDialog::Rejected);
    EXPECT_FALSE(form->isVisible());
    // The fixture itself creates the export folder, so the check is that it is still empty.
    EXPECT_TRUE(EntriesOf(f.paths.exportDir()).isEmpty());
}

TEST(ExportForm, WhileASendRunsTheDialogCannotBeClosed) {
    FormFixture f;
    Recorded r;
    auto form = f.open({f.storedImage(1, 600, 800)}, r);
    QSignalSpy finished(form.get(), &ExportForm::sendFinished);
    // Called directly, because the Send() helper would return only after the work had ended, too
    // late to try closing the dialog.
    form->cmdSend_Click();
    // The result arrives through the event loop, so the work is still running here.
    ASSERT_TRUE(form->busy());
    EXPECT_FALSE(form->cancelButton()->isEnabled());
    // Three ways out are tried: reject(), the Escape key and the window's close, which returns
    // false when the dialog refuses. None may leave a trace, so the send still ends as Accepted.
    form->reject();
    QTest::keyClick(form.get(), Qt::Key_Escape);
    EXPECT_FALSE(form->close());
    EXPECT_TRUE(form->isVisible());
    ASSERT_TRUE(finished.wait(60000));
    EXPECT_EQ(form->result(), QDialog::Accepted);
}

namespace {

// Answers the modal e-mail dialog once it is up: types the texts and clicks Send.
void SendWhenShown(const QString& subject, const QString& message) {
    auto* timer = new QTimer;
    QObject::connect(timer, &QTimer::timeout, [timer, subject, message] {
        // The cast gives null while no modal window is up, or when it is a different one, and the
        // timer simply tries again 10 ms later.
        auto* form = qobject_cast<ExportForm*>(QApplication::activeModalWidget());
        if (!form)
            return;
        // Deleted later and not at once, because this lambda and the texts it captured belong to
        // the timer's connection and are still needed below.
        timer->deleteLater();
        form->subjectBox()->setText(subject);
        form->messageBox()->setPlainText(message);
        form->cmdSend_Click();
    });
    timer->start(10);
}

// The program folder's name holds blanks, quotes and command substitutions. If a path passed
// through a shell, it would be split or would create the files pwned and pwned2. The language
// database and the log stay in the ordinary folder of the base fixture; only blankPaths points
// here.
struct CommandFixture : FormFixture {
    CommandFixture()
        : programFolder(QDir(scratch.path())
                            .filePath(QStringLiteral(
                                "Program folder $(touch pwned) `touch pwned2` 'a' \"b\" Åsa"))),
          blankPaths(programFolder) {
        // Only the program folder is made. The export folder below it is left out, so a test can
        // see whether a command created it.
        QDir().mkpath(programFolder);
    }
    EmailExportContext context(Recorded& r) {
        return {blankPaths, language, log, runner, "Torvelle", RecordingPrompts(r)};
    }
    QTemporaryDir scratch;
    QString programFolder;
    // Built from programFolder, which is built from scratch, so the three must stay declared in
    // this order.
    AppPaths blankPaths;
};

} // namespace

TEST(ExportEmail, StartsTheMailProgramWithTheMailFolderAsItsOneArgument) {
    CommandFixture f;
    ASSERT_TRUE(WriteScript(f.blankPaths.mailerProgram(), RecordingScript()));
    const QString subject = QStringLiteral("Rex \"Bello\" $(reboot) `id` ; rm -rf ~ 'x'");
    QString message = QStringLiteral("Hallo $USER,\n`uname -a`\n\"quoted\" 'single' $(date)\n");
    // Pads the message to exactly 10000 characters, so a long text with shell characters in it has
    // to reach the file whole.
    message += QString(10000 - message.size(), QLatin1Char('x'));
    Recorded r;
    SendWhenShown(subject, message);
    ASSERT_TRUE(
        ExportEmail({f.storedImage(0), f.storedImage(3, 96, 64)}, {}, f.context(r), nullptr));
    const QString record = f.programFolder + "/argv.bin";
    // The mail program runs as a process of its own and may still be working when ExportEmail
    // returns. Its record appears by a rename, so once the file exists it is complete.
    ASSERT_TRUE(WaitFor([&] { return QFileInfo::exists(record); }));
    const QList<QByteArray> arguments = RecordedArguments(record);
    // One argument, although the path has blanks and quotes in it: a command line split at blanks
    // would give several.
    ASSERT_EQ(arguments.size(), 1);
    const QString folder = QString::fromUtf8(arguments[0]);
    EXPECT_EQ(QFileInfo(folder).absolutePath(), f.blankPaths.exportDir());
    EXPECT_EQ(QFileInfo(folder).fileName().size(), 14);
    EXPECT_EQ(EntriesOf(folder), (QStringList{"images.zip", "message.txt", "subject.txt"}));
    EXPECT_EQ(fixtures::ReadFileBytes(folder + "/subject.txt"), subject.toUtf8() + "\r\n");
    // The message has no line ending after its padding, so the final "\r\n" is one that the export
    // adds.
    EXPECT_EQ(fixtures::ReadFileBytes(folder + "/message.txt"),
              QString(message).replace("\n", "\r\n").toUtf8() + "\r\n");
    // A command run by a shell would leave its file in the working directory, so the likely ones
    // are searched.
    for (const QString& where : {f.scratch.path(), f.programFolder, folder})
        for (const char* name : {"pwned", "pwned2"})
            EXPECT_FALSE(QFileInfo::exists(where + "/" + name)) << qPrintable(where);
    EXPECT_TRUE(r.errors.isEmpty());
}

TEST(ExportEmail, AMailProgramThatCannotStartIsNamedWithTheFolderWhereTheMailLies) {
    CommandFixture f;
    Recorded r;
    SendWhenShown("s", "m");
    // No script was written to the mailer's path, so the start fails after the mail folder has
    // been made.
    EXPECT_FALSE(ExportEmail({f.storedImage(0)}, {}, f.context(r), nullptr));
    ASSERT_EQ(r.errors.size(), 1);
    // Only the beginning is compared, because the mail folder's own name is not known to the test.
    EXPECT_TRUE(r.errors[0].startsWith(
        "The mail program could not be started.\r\nThe pictures are in the folder:\r\n" +
        f.blankPaths.exportDir() + "/"));
    EXPECT_EQ(f.errorsAt("MainForm mnuFileExportEmail").size(), 1);
}

TEST(ExportEmail, WithoutAMarkedImageNoDialogOpens) {
    CommandFixture f;
    Recorded r;
    bool dialogShown = false;
    // If a dialog did open, ExportEmail would wait in it for good. This timer notes the dialog and
    // closes it, so the test fails instead of hanging.
    QTimer watch;
    QObject::connect(&watch, &QTimer::timeout, [&] {
        if (QWidget* modal = QApplication::activeModalWidget()) {
            dialogShown = true;
            modal->close();
        }
    });
    watch.start(10);
    EXPECT_FALSE(ExportEmail({}, {}, f.context(r), nullptr));
    EXPECT_FALSE(dialogShown);
    // CommandFixture did not create this folder, so its absence shows that the command stopped
    // before preparing anything.
    EXPECT_FALSE(QFileInfo::exists(f.blankPaths.exportDir()));
}
