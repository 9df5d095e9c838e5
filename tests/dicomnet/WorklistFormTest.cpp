// The worklist dialog as the operator uses it, against our test peer on 127.0.0.1.
#include "dicomnet/ui/WorklistForm.h"

#include "ImageFixtures.h"
#include "NetFixtures.h"
#include "TestScp.h"
#include "core/JobRunner.h"
#include "core/Log.h"
#include "core/SettingsStore.h"
#include "core/Texts.h"
#include "dicomnet/net/NetworkLog.h"
#include "dicomnet/ui/DicomLogView.h"
#include "dicomnet/ui/LoggingForm.h"
#include "support/LanguageDbFixture.h"
#include "support/QtPrint.h"
#include "support/Wait.h"

#include <QHeaderView>
#include <QPushButton>
#include <QSignalSpy>
#include <QTest>
#include <QTimer>
#include <QTreeWidget>
#include <dcmtk/dcmdata/dcdeftag.h>
#include <gtest/gtest.h>

using namespace torvelle;
using namespace torvelle::test;

namespace {

// Builds a small Latin-1 answer for the peer to send. The time sits in the first item of the
// scheduled step sequence, not in the dataset itself, so that item is created before the time can
// be set.
std::shared_ptr<DcmDataset> Answer(const char* name, const char* time, const char* id = "ID") {
    auto answer = std::make_shared<DcmDataset>();
    answer->putAndInsertString(DCM_SpecificCharacterSet, "ISO_IR 100");
    answer->putAndInsertString(DCM_PatientName, name);
    answer->putAndInsertString(DCM_PatientID, id);
    DcmItem* step = nullptr;
    answer->findOrCreateSequenceItem(DCM_ScheduledProcedureStepSequence, step, 0);
    step->putAndInsertString(DCM_ScheduledProcedureStepStartTime, time);
    return answer;
}

// Holds what a form needs for one test. The store and the log take paths inside dir, so dir must
// stay the first member: it is built before them and removed after them. The runner is last, so it
// is destroyed before everything declared above it.
class WorklistFormTest : public testing::Test {
protected:
    QTemporaryDir dir;
    SettingsStore store{dir.filePath(QStringLiteral("settings.ini"))};
    Log log{dir.filePath(QStringLiteral("Logs"))};
    MessageTable messages = BuiltinEnglishMessages();
    NetworkLog networkLog;
    // The prompts of makeForm write here instead of opening message boxes, so a test can compare
    // the texts and nothing waits for a click.
    QStringList infos, errors;
    std::unique_ptr<LanguageDatabase> language;
    JobRunner runner;

    // makeForm dereferences language, so one must be loaded before the test body runs.
    void SetUp() override { useLanguage(1); }
    void useLanguage(int number) {
        // Replaces the database the Context is built from. Call it while no form is open and
        // before the next makeForm, as the German test and the screenshots do.
        language = std::make_unique<LanguageDatabase>(BuiltLanguageDb(), number, log);
    }

    // Builds the dialog without showing it. Tests that must look at a running query use this, the
    // others go through open.
    std::unique_ptr<WorklistForm> makeForm(unsigned short port, bool debug = false) {
        Settings settings;
        settings.worklist = {QStringLiteral("TESTSCP"), QStringLiteral("127.0.0.1"),
                             QString::number(port)};
        settings.worklistLocalAet = QStringLiteral("TORVELLE");
        settings.worklistDebug = debug;
        // Ten seconds, which stays below the fifteen that open waits for the end of a query.
        settings.dimseTimeout = 10;
        WorklistForm::Prompts prompts;
        // Both prompts capture the fixture, so a form must not outlive it. The forms are locals of
        // the test bodies and go first.
        prompts.info = [this](QWidget*, const QString& title, const QString& text) {
            EXPECT_EQ(title, QStringLiteral("Torvelle"));
            infos << text;
        };
        prompts.error = [this](QWidget*, const QString& title, const QString& text) {
            EXPECT_EQ(title, QStringLiteral("Torvelle"));
            errors << text;
        };
        return std::make_unique<WorklistForm>(
            WorklistForm::Context{settings, store, log, *language, messages, networkLog,
                                  dir.filePath(QStringLiteral("Logs")), QStringLiteral("Torvelle"),
                                  QStringLiteral("Worklist")},
            prompts, runner);
    }

    // Opens the dialog and waits until its query has been answered.
    std::unique_ptr<WorklistForm> open(unsigned short port, bool debug = false) {
        auto form = makeForm(port, debug);
        // The spy is connected before show, so a query started by showing the window cannot end
        // unseen. Its wait counts just signals that arrive while it runs the event loop, so the
        // end must not be signalled from inside show.
        QSignalSpy finished(form.get(), &WorklistForm::queryFinished);
        form->show();
        // Does not stop the test on a timeout: the form is returned all the same and the test's
        // own checks run on it.
        EXPECT_TRUE(finished.wait(15000));
        return form;
    }

    // Reads the cells from top to bottom as the list holds them now, so a comparison checks the
    // sorting as well as the texts.
    static QStringList Column(const QTreeWidget& list, int column) {
        QStringList cells;
        for (int row = 0; row < list.topLevelItemCount(); ++row)
            cells << list.topLevelItem(row)->text(column);
        return cells;
    }
};

} // namespace

TEST_F(WorklistFormTest, ListsTheAnswersByTimeWithTheFirstSelectedAndAppliesIt) {
    // Sent out of time order on purpose: 11:00, 09:30, 10:15. Rows listed as they arrive would
    // start with Late and fail the checks below.
    TestScp peer({.findAnswers = {Answer("Late^Rex", "110000", "ID-3"),
                                  Answer("Early^Bello", "093000", "ID-1"),
                                  Answer("Middle^Mia", "101500", "ID-2")}});
    auto form = open(peer.port());

    EXPECT_EQ(Column(*form->list(), 0), (QStringList{"09:30:00", "10:15:00", "11:00:00"}));
    EXPECT_EQ(Column(*form->list(), 1), (QStringList{"Early", "Middle", "Late"}));
    EXPECT_EQ(form->list()->currentItem(), form->list()->topLevelItem(0));
    // Column 9 is the referring vet, next to last of the eleven.
    EXPECT_GE(form->list()->header()->sectionSize(9), form->list()->header()->sectionSizeHint(9))
        << "columns fit their headers";
    EXPECT_TRUE(infos.isEmpty());

    // No row is clicked first, so ID-1 below can come from nothing but the preselected top row,
    // the one of 09:30.
    QTest::mouseClick(form->applyButton(), Qt::LeftButton);

    EXPECT_EQ(form->result(), QDialog::Accepted);
    // Stops here if nothing was chosen, because the next line dereferences the entry.
    ASSERT_TRUE(form->chosenEntry());
    EXPECT_EQ(form->chosenEntry()->patientId, QStringLiteral("ID-1"));
    EXPECT_TRUE(store.read(QStringLiteral("Position"), QStringLiteral("WorklistForm")).has_value());
}

TEST_F(WorklistFormTest, TakesItsTextsFromTheChosenLanguageButKeepsMI) {
    // Number 0 is German. It replaces the language that SetUp loaded and must come before open,
    // which builds the form with it.
    useLanguage(0);
    TestScp peer({.findAnswers = {Answer("A^B", "090000")}});
    auto form = open(peer.port());
    QStringList headers;
    // Runs over the column count and not over the expected list, so a column added to the form
    // makes the two lists differ in length and fails.
    for (int column = 0; column < kWorklistColumnCount; ++column)
        headers << form->list()->headerItem()->text(column);
    EXPECT_EQ(headers, (QStringList{"Uhrzeit", "Besitzer", "Tiername", "M.I.", "Geburtsdatum",
                                    "Patienten-ID", "Geschlecht", "Auftragsnr.", "Körperregion",
                                    "Überw. Tierarzt", "Klinik"}));
    EXPECT_EQ(form->applyButton()->text(), QStringLiteral("Übernehmen"));
    EXPECT_EQ(form->refreshButton()->text(), QStringLiteral("Aktualisieren"));
    EXPECT_EQ(form->cancelButton()->text(), QStringLiteral("Abbrechen"));
}

TEST_F(WorklistFormTest, NoAnswersShowMessage22AndApplyThenDoesNothing) {
    // A peer without answers still completes the query, so this is the empty result and not the
    // failure that shows message 23.
    TestScp peer({});
    auto form = open(peer.port());
    EXPECT_EQ(infos, QStringList{messages.message(22)});
    EXPECT_EQ(form->list()->topLevelItemCount(), 0);

    // Calls the handler itself, because a simulated click on a disabled button would be dropped
    // and would prove nothing about the handler.
    form->cmdApply_Click();

    EXPECT_TRUE(form->isVisible());
    EXPECT_FALSE(form->chosenEntry());
}

TEST_F(WorklistFormTest, AFailedQueryShowsWhyWithMessage23AndClosesTheWindow) {
    // Nothing is expected to listen on this port, so connecting fails. queryFinished has to come
    // for a failed query too, otherwise open would run into its timeout.
    auto form = open(FreePort());
    // Exactly one message, and a stop if there is none, since errors[0] is read next.
    ASSERT_EQ(errors.size(), 1);
    EXPECT_TRUE(errors[0].startsWith(QLatin1String("Cannot connect"))) << errors[0].toStdString();
    // The text is the reason, an empty line and then message 23. Only the start of the reason is
    // fixed above, so its details may vary.
    EXPECT_TRUE(errors[0].endsWith(QStringLiteral("\r\n\r\n") + messages.message(23)));
    EXPECT_FALSE(form->isVisible());
    EXPECT_EQ(form->result(), QDialog::Rejected);
    EXPECT_FALSE(form->chosenEntry());
    // The failure must also reach the error log, under the name of the form and its procedure. Any
    // line with that text will do.
    bool logged = false;
    for (const QString& line : ErrorLogLines(log.errorLogPath()))
        logged = logged || line.contains(QLatin1String("WorklistForm QueryWorklist"));
    EXPECT_TRUE(logged);
}

TEST_F(WorklistFormTest, KeepsPaintingDuringASlowQueryAndCancelEndsIt) {
    std::vector<std::shared_ptr<DcmDataset>> answers;
    for (int i = 0; i < 20; ++i)
        answers.push_back(Answer("Slow^Dog", "090000"));
    TestScp peer({.delay = std::chrono::milliseconds(300), .findAnswers = answers});
    // Not open, which would return only after the query had ended.
    auto form = makeForm(peer.port());
    form->show();
    int ticks = 0;
    QTimer clock;
    // The timer fires only from the event loop. If the query blocked this thread, ticks would stay
    // at 0 and the wait below would fail.
    QObject::connect(&clock, &QTimer::timeout, [&] { ++ticks; });
    clock.start(10);
    // Twenty answers a third of a second apart: the query runs for seconds.
    EXPECT_TRUE(WaitFor([&] { return ticks > 10; }, 5000))
        << "the event loop must run while the query waits";
    // More than 10 ticks of 10 ms take little over a tenth of a second, while the answers need 20
    // x 300 ms = 6 seconds, so the query must still be running.
    EXPECT_TRUE(form->queryRunning());
    EXPECT_FALSE(form->applyButton()->isEnabled());
    EXPECT_TRUE(form->cancelButton()->isEnabled());

    QTest::mouseClick(form->cancelButton(), Qt::LeftButton);

    EXPECT_FALSE(form->isVisible());
    EXPECT_EQ(form->result(), QDialog::Rejected);
    // Cancelling is the operator's own wish, so neither the empty-list message nor an error may
    // appear.
    EXPECT_TRUE(infos.isEmpty() && errors.isEmpty());
    // The form goes while its job may still be winding down. The runner belongs to the fixture and
    // lives on, so the job count can be watched. The limit of 3 seconds is well below the nearly 6
    // that the answers still need, so a query read to its end would fail.
    form.reset();
    // The cancelled query lets go of its thread long before its answers would have come.
    EXPECT_TRUE(WaitFor([this] { return runner.activeJobs() == 0; }, 3000));
}

TEST_F(WorklistFormTest, AHeaderClickSortsByThatColumnAscendingEveryTime) {
    // By time the list opens as Cohn, Berg, Adler, so the first click has to change the order.
    TestScp peer({.findAnswers = {Answer("Berg^A", "090000"), Answer("Adler^B", "100000"),
                                  Answer("Cohn^C", "080000")}});
    auto form = open(peer.port());
    QHeaderView* header = form->list()->header();
    // A point inside the header of column 1, the last name. It lies 5 pixels from the left edge
    // because a press on the border between two sections resizes them instead of sorting.
    const QPoint onLastName(header->sectionViewportPosition(1) + 5, header->height() / 2);
    // The second click is the real check: Qt's own header sorting would turn the order round to
    // descending.
    for (int click = 0; click < 2; ++click) {
        QTest::mouseClick(header->viewport(), Qt::LeftButton, {}, onLastName);
        EXPECT_EQ(Column(*form->list(), 1), (QStringList{"Adler", "Berg", "Cohn"})) << click;
    }
}

TEST_F(WorklistFormTest, ADoubleClickAppliesTheRow) {
    TestScp peer({.findAnswers = {Answer("First^A", "080000", "ID-A"),
                                  Answer("Second^B", "090000", "ID-B")}});
    auto form = open(peer.port());
    QTreeWidget* list = form->list();
    // Taken after the query has ended, when the rows are in their final order. The second row is
    // used because the first is preselected and would be applied even if the double click chose
    // nothing.
    const QRect second = list->visualItemRect(list->topLevelItem(1));
    // The view takes a double click only on the item the first click pressed.
    QTest::mouseClick(list->viewport(), Qt::LeftButton, {}, second.center());
    QTest::mouseDClick(list->viewport(), Qt::LeftButton, {}, second.center());
    ASSERT_TRUE(form->chosenEntry());
    EXPECT_EQ(form->chosenEntry()->patientId, QStringLiteral("ID-B"));
}

TEST_F(WorklistFormTest, OpensInTheStoredRectangleAndStoresItOnCancel) {
    // Left, top, width and height in units of 15 to the pixel. The width 9000 gives 600 pixels and
    // the height 6000 gives 400. It must be stored before the form opens.
    store.write(QStringLiteral("Position"), QStringLiteral("WorklistForm"),
                QStringLiteral("1500,1200,9000,6000"));
    TestScp peer({});
    auto form = open(peer.port());
    EXPECT_EQ(form->size(), QSize(600, 400));
    // A new size, so that the values read back cannot be the ones written above: 660 x 15 = 9900
    // and 420 x 15 = 6300.
    form->resize(660, 420);

    form->cmdCancel_Click();

    const WindowRect stored = GetWindowSettings(store, QStringLiteral("WorklistForm"), log);
    EXPECT_EQ(stored.width, 9900);
    EXPECT_EQ(stored.height, 6300);
    // Compared with where the window really is, not with the stored 1500, because the window
    // system may place it elsewhere.
    EXPECT_EQ(stored.left, form->x() * 15);
}

TEST_F(WorklistFormTest, ShowsTheDicomTrafficAndCopiesItToTheWorklistLogWhenDebugIsOn) {
    TestScp peer({.findAnswers = {Answer("A^B", "090000")}});
    auto form = open(peer.port(), true);
    // Lets events that are still posted run before the text of the view is read.
    QCoreApplication::processEvents();
    const QString shown = form->logView()->toPlainText();
    EXPECT_TRUE(shown.contains(QLatin1String("Sending Find Request"))) << shown.toStdString();
    // Level "everything": the request's data set is in the log too.
    EXPECT_TRUE(shown.contains(QLatin1String("ScheduledStationAETitle"))) << shown.toStdString();
    // The form must be gone before the last check, since it sets the detail of the shared network
    // log back when it is destroyed.
    form.reset();
    const QString copied = QString::fromUtf8(
        fixtures::ReadFileBytes(dir.filePath(QStringLiteral("Logs/DICOMWorklist.log"))));
    EXPECT_TRUE(copied.contains(QLatin1String("Received Final Find Response")));
    EXPECT_EQ(networkLog.detail(), NetworkLog::Detail::Normal) << "restored when the window goes";
}

TEST_F(WorklistFormTest, RefreshAsksAgainAndRebuildsTheList) {
    TestScp peer({.findAnswers = {Answer("A^B", "090000"), Answer("C^D", "100000")}});
    auto form = open(peer.port());
    // A new spy for the second query; the one in open ended with that function. It is connected
    // before the click.
    QSignalSpy finished(form.get(), &WorklistForm::queryFinished);

    QTest::mouseClick(form->refreshButton(), Qt::LeftButton);

    ASSERT_TRUE(finished.wait(15000));
    // One request from opening and one from Refresh. The two rows below show that the list was
    // emptied in between, otherwise there would be four.
    EXPECT_EQ(peer.findRequests().size(), 2u);
    EXPECT_EQ(form->list()->topLevelItemCount(), 2);
}

// Pictures for a person to look at, in each language:
// TORVELLE_SCREENSHOT_DIR=/tmp/shots build/tests/dicomnet/dicomnet_ui_tests
// --gtest_filter='*Screenshots*'
TEST_F(WorklistFormTest, Screenshots) {
    const QString target = qEnvironmentVariable("TORVELLE_SCREENSHOT_DIR");
    // The pictures are judged by eye, so without a target folder there is nothing to do.
    if (target.isEmpty())
        GTEST_SKIP() << "TORVELLE_SCREENSHOT_DIR is not set";
    QDir().mkpath(target);
    // The bytes above 7F are Latin-1, as the character set in Answer says. A hex escape takes in
    // every hex digit that follows, so it must be followed by a letter after f, like the l here,
    // or the literal must be split.
    auto full = Answer("M\xFCller^Bello^K", "093000", "P-1001");
    full->putAndInsertString(DCM_PatientBirthDate, "20150304");
    full->putAndInsertString(DCM_PatientSex, "M");
    full->putAndInsertString(DCM_AccessionNumber, "A-77");
    full->putAndInsertString(DCM_BodyPartExamined, "ABDOMEN");
    full->putAndInsertString(DCM_ReferringPhysicianName, "Dr. Str\xF6m^Ulla");
    full->putAndInsertString(DCM_InstitutionName, "Tierklinik Nord");
    TestScp peer({.findAnswers = {full, Answer("Svensson^Sixten", "101500", "P-1002"),
                                  Answer("O'Hara^Mia", "081000", "P-1003")}});
    // The one peer serves all three passes. Each pass loads its language before opening, and its
    // form is gone before the next language replaces it.
    for (const int number : {0, 1, 2}) {
        useLanguage(number);
        auto form = open(peer.port());
        form->grab().save(QDir(target).filePath(QStringLiteral("worklist_%1.png").arg(number)));
        // The second tab holds the DICOM log.
        form->tabs()->setCurrentIndex(1);
        form->grab().save(QDir(target).filePath(QStringLiteral("worklist_log_%1.png").arg(number)));
    }
    // Shows the same network log that the forms above were given.
    LoggingForm logging(networkLog, dir.filePath(QStringLiteral("Dicomlogs")), {});
    logging.show();
    QCoreApplication::processEvents();
    logging.grab().save(QDir(target).filePath(QStringLiteral("dicom_log.png")));
}
