/*
 * Drives the main window of a workstation that lives in a temporary program folder and checks what
 * the patient field list, the edit and new commands and the start-up leave behind. A test first
 * has the settings file written and a Workstation made on it, then a Composition on that
 * Workstation, and reaches the form through the Composition. The clean-up tests put a database and
 * aged files in place before LoadMainWindow runs. What the start-up did is then read back from the
 * folder, the logs and the database, since the call itself hands back no result.
 */
#include "app/Composition.h"
#include "app/MainForm.h"
#include "app/PatientWiring.h"
#include "app/Workstation.h"
#include "core/SettingsStore.h"
#include "database/ImageRecords.h"
#include "database/Statements.h"
#include "support/TestProgramFolder.h"

#include <QApplication>
#include <QFile>
#include <QHeaderView>
#include <QPushButton>
#include <QTest>
#include <QTimer>
#include <QTreeView>
#include <gtest/gtest.h>

using namespace torvelle;
using torvelle::test::TestProgramFolder;

namespace {

// gtest makes a new fixture object for each test, so no folder, settings or rows carry over. The
// Workstation and the Composition are locals of the test bodies and are therefore gone before the
// folder member is.
class PatientTab : public ::testing::Test {
protected:
    // The settings file has to be on disk before the SettingsStore is made on its path. With the
    // default empty text the file exists but sets no key, so the test runs on the program's own
    // defaults.
    std::unique_ptr<Workstation> workstation(const QByteArray& ini = {}) {
        folder.write("Quarnel.ini", ini);
        return std::make_unique<Workstation>(
            folder.path(), std::make_unique<SettingsStore>(folder.file("Quarnel.ini")));
    }
    // Declare the Workstation before the Composition in a test: locals go in reverse order, so the
    // Composition ends while the Workstation it was built on still exists.
    static std::unique_ptr<Composition> partsOf(Workstation& ws) {
        return std::make_unique<Composition>(ws, Composition::Options{.liveVideo = false});
    }

    // Makes a one-byte file and moves its modification time back. The content is written first,
    // because a later write would set the time to now again.
    void setModifiedDaysAgo(const QString& rel, int days) {
        folder.write(rel, "x");
        QFile file(folder.file(rel));
        // QFile sets file times only on an open file. ReadWrite, unlike WriteOnly alone, does not
        // truncate it.
        file.open(QIODevice::ReadWrite);
        file.setFileTime(QDateTime::currentDateTime().addDays(-days),
                         QFileDevice::FileModificationTime);
    }

    TestProgramFolder folder;
};

} // namespace

TEST_F(PatientTab, TheFieldListShowsTheTitleFirstAndADoubleClickSetsTheTestPatient) {
    auto ws = workstation();
    auto parts = partsOf(*ws);
    MainForm& form = parts->form();
    QTreeView* list = form.patientFieldList();
    ASSERT_EQ(list->objectName(), "ListView1");
    EXPECT_EQ(list->model()->rowCount(), 8);
    // Logical column 1 stands at visual position 0: the view moves the title column to the front
    // while the model keeps its own column order.
    EXPECT_EQ(list->header()->visualIndex(1), 0);
    form.show();
    // visualRect answers in viewport coordinates, so the click goes to the viewport and not to the
    // tree view itself. Row 2 stands for any row here.
    const QPoint inside = list->visualRect(list->model()->index(2, 0)).center();
    QTest::mouseDClick(list->viewport(), Qt::LeftButton, {}, inside);
    EXPECT_EQ(ws->patient.fields().value(PatientField::OwnerName), "Test");
    EXPECT_EQ(ws->patient.fields().value(PatientField::PatientId), "123");
    EXPECT_EQ(ws->patient.fields().value(PatientField::Sex), "O");
    EXPECT_FALSE(ws->patient.fields().value(PatientField::BirthDate).isEmpty());
}

TEST_F(PatientTab, EditPatientOpensTheDialogOnlyWhenRowsOneToFiveAreFilled) {
    auto ws = workstation();
    auto parts = partsOf(*ws);
    MainForm& form = parts->form();
    form.show();
    ws->patient.FillTestPatient();
    // One field is emptied after a complete fill, so the refusal below can come only from the
    // missing birth date.
    ws->patient.fields().setValue(PatientField::BirthDate, "");
    int opened = 0;
    // The dialog blocks inside click() until it is closed, so the closing has to come from a timer
    // that fires in the dialog's own event loop. Without it the test would hang at the first
    // dialog.
    auto closeAnyDialog = [&] {
        if (QWidget* modal = QApplication::activeModalWidget()) {
            ++opened;
            modal->close();
        }
    };
    QTimer watcher;
    QObject::connect(&watcher, &QTimer::timeout, closeAnyDialog);
    watcher.start(20);
    form.button(Command::PatientEdit)->click();
    EXPECT_EQ(opened, 0);
    EXPECT_FALSE(PatientCanBeEdited(ws->patient.fields()));
    ws->patient.FillTestPatient();
    form.button(Command::PatientEdit)->click();
    EXPECT_EQ(opened, 1);
    EXPECT_EQ(ws->patient.PatientEditMode, 1);
    // The counter runs on through the test: 0 after the refused edit, 1 after the allowed one, 2
    // after the new patient. The edit mode set on opening can still be read once the dialog has
    // closed.
    form.button(Command::PatientNew)->click();
    EXPECT_EQ(opened, 2);
    EXPECT_EQ(ws->patient.PatientEditMode, 0);
}

TEST_F(PatientTab, StartUpDeletesAgedImagesAndThenPatientsLeftWithoutImages) {
    auto ws =
        workstation("[Image]\nAutoDelete=1\nStudyDelete=2\nDontKeepPatient=1\nKeepUnarchived=0\n");
    // The rows must exist before the start-up runs its clean-up, so the local database is made
    // from the template by hand here.
    ASSERT_TRUE(QFile::copy(ws->paths.templateDb(), ws->paths.localDb()));
    ASSERT_TRUE(ws->database.open());
    // Patient 1 owns the image of 15 days, patient 2 the one of 13, one on each side of the limit
    // StudyDelete=2 sets. The image goes first, which leaves patient 1 without images and lets the
    // patient rule take that row too. The apostrophe in O'Brien also tries the quoting of the
    // statements.
    InsertPatient(ws->database, {"1", "Rex", "Miller", "", "M"}, "test");
    InsertPatient(ws->database, {"2", "Bella", "O'Brien", "", "F"}, "test");
    InsertImage(ws->database, {"1", "", "", "old", QDate::currentDate().addDays(-15), QTime()},
                "t");
    InsertImage(ws->database, {"2", "", "", "new", QDate::currentDate().addDays(-13), QTime()},
                "t");
    ws->database.close();
    setModifiedDaysAgo("dcmImg/old.dcm", 15);
    setModifiedDaysAgo("dcmImg/old.jpg", 15);
    setModifiedDaysAgo("RAW/old.raw", 15);
    setModifiedDaysAgo("dcmImg/new.dcm", 13);
    {
        auto parts = partsOf(*ws);
        parts->LoadMainWindow();
        // The start-up must close the database again after its clean-up; the test opens it anew
        // further down.
        EXPECT_FALSE(ws->database.isOpen());
        parts->form().close();
    }
    EXPECT_FALSE(QFile::exists(folder.file("dcmImg/old.dcm")));
    EXPECT_FALSE(QFile::exists(folder.file("dcmImg/old.jpg")));
    EXPECT_FALSE(QFile::exists(folder.file("RAW/old.raw")));
    EXPECT_TRUE(QFile::exists(folder.file("dcmImg/new.dcm")));
    // The audit trail names the image the age rule deleted, and only that one.
    QFile audit(ws->audit.path());
    ASSERT_TRUE(audit.open(QIODevice::ReadOnly));
    QStringList deleted;
    // Columns are separated by tabs and counted from 0. Columns 5 and 6 come back joined by their
    // tab, which gives the UID and then the reason, as in "old", tab, "by the age rule".
    for (const QString& line : QString::fromUtf8(audit.readAll()).split('\n'))
        if (line.contains("\tImageDeleted\t"))
            deleted << line.section('\t', 5, 6);
    ASSERT_EQ(deleted.size(), 1) << deleted.join('\n').toStdString();
    EXPECT_TRUE(deleted[0].startsWith("old\tby the age rule")) << deleted[0].toStdString();
    ASSERT_TRUE(ws->database.open());
    // The pattern % matches any owner, so a count of 1 shows that one of the two patients is gone,
    // and the next line shows which one stayed.
    EXPECT_EQ(SearchPatients(ws->database, "%", "", "test")->size(), 1);
    EXPECT_EQ(SearchPatients(ws->database, "%", "", "test")->first().ownerName, "O'Brien");
}

TEST_F(PatientTab, WithFactorySettingsStartUpKeepsImagesNoArchiveHoldsAndSaysWhatItDid) {
    // Only the age rule switched on; Image/KeepUnarchived as a fresh installation has it.
    auto ws = workstation("[Image]\nAutoDelete=1\nStudyDelete=1\n[GUI]\nLanguage=2\n");
    ASSERT_TRUE(QFile::copy(ws->paths.templateDb(), ws->paths.localDb()));
    ASSERT_TRUE(ws->database.open());
    // Both images are 30 days old and differ only in the archive mark set after the loop, so the
    // mark alone decides which one goes.
    for (const char* uid : {"sent", "unsent"}) {
        InsertImage(ws->database, {"7", "", "", uid, QDate::currentDate().addDays(-30), QTime()},
                    "t");
        setModifiedDaysAgo(QString("dcmImg/%1.dcm").arg(uid), 30);
        setModifiedDaysAgo(QString("dcmImg/%1.jpg").arg(uid), 30);
    }
    MarkImageArchived(ws->database, "sent", "t");
    ws->database.close();
    QString status;
    {
        auto parts = partsOf(*ws);
        parts->LoadMainWindow();
        // Read inside the block, because the form ends with the Composition at the closing brace.
        status = parts->form().statusText();
        parts->form().close();
    }
    EXPECT_FALSE(QFile::exists(folder.file("dcmImg/sent.dcm")));
    EXPECT_TRUE(QFile::exists(folder.file("dcmImg/unsent.dcm")));
    EXPECT_TRUE(QFile::exists(folder.file("dcmImg/unsent.jpg")));
    EXPECT_EQ(status, "Åldersregeln: 1 gamla bilder borttagna, 1 bilder som inte arkiverats ännu "
                      "behålls");
    QFile debug(ws->log.debugLogPath());
    ASSERT_TRUE(debug.open(QIODevice::ReadOnly));
    const QString lines = QString::fromUtf8(debug.readAll());
    // The "UID " in front matters: "unsent" contains "sent", so a search for the bare UID would
    // also hit the image that was kept.
    EXPECT_TRUE(lines.contains("UID sent, patient 7")) << lines.toStdString();
    EXPECT_FALSE(lines.contains("UID unsent"));
}

TEST_F(PatientTab, StartUpWithoutAnyDatabaseLogsAndStillShowsTheWindow) {
    auto ws = workstation("[Image]\nAutoDelete=1\nDontKeepPatient=1\n");
    // With neither a template nor a local database the start-up has nothing to open or copy.
    // Loading the form and the patient clean-up must each log their own failure, and the window
    // must still come up.
    QFile::remove(ws->paths.templateDb());
    auto parts = partsOf(*ws);
    MainForm& form = parts->form();
    parts->LoadMainWindow();
    EXPECT_TRUE(form.isVisible());
    QFile log(ws->log.errorLogPath());
    ASSERT_TRUE(log.open(QIODevice::ReadOnly));
    const QString text = QString::fromUtf8(log.readAll());
    EXPECT_TRUE(text.contains("MainForm Form_Load"));
    EXPECT_TRUE(text.contains("MainForm DeletePatientsWithoutImages"));
    form.close();
}

TEST_F(PatientTab, TheFirstStartMakesLocalMdbFromTheTemplateAndEveryStatementWorksOnIt) {
    auto ws = workstation();
    // Makes sure the database found after the start-up was made by it and did not come with the
    // folder.
    ASSERT_FALSE(QFile::exists(ws->paths.localDb()));
    auto parts = partsOf(*ws);
    MainForm& form = parts->form();
    parts->LoadMainWindow();
    ASSERT_TRUE(QFile::exists(ws->paths.localDb()));
    ws->patient.FillTestPatient();
    EXPECT_TRUE(ws->patient.AddPatient2Database());
    EXPECT_TRUE(AddImages2Database(ws->patient, "2.25.1"));
    ASSERT_TRUE(ws->database.open());
    const QString at = "test";
    // The statements build on each other: the patient and image just added are counted, found,
    // marked, and then deleted, image before patient. Changing the order changes the expected
    // counts.
    EXPECT_EQ(CountPatients(ws->database, "123", "Test", "Test", false, at), 1);
    EXPECT_EQ(SearchPatients(ws->database, "%", "", at)->size(), 1);
    EXPECT_EQ(SearchStudies(ws->database, "T%", "123", {}, at)->size(), 1);
    EXPECT_EQ(ImagesOfPatient(ws->database, "123", "Test", "Test", {}, at)->size(), 1);
    // ImageArchived gives an optional, and an empty one is not equal to false. A missing row or a
    // failed query therefore fails this line instead of passing as "not archived".
    EXPECT_EQ(ImageArchived(ws->database, "2.25.1", at), false);
    EXPECT_TRUE(MarkImageArchived(ws->database, "2.25.1", at));
    EXPECT_EQ(ImageArchived(ws->database, "2.25.1", at), true);
    EXPECT_TRUE(DeleteImageRows(ws->database, "2.25.1", at));
    // Patient 123 is listed only because its one image row was deleted on the line before.
    EXPECT_EQ(PatientsWithoutImages(ws->database, at), QStringList{"123"});
    EXPECT_TRUE(DeletePatientRows(ws->database, "123", at));
    QFile log(ws->log.errorLogPath());
    // A statement may fail and still leave a plausible result, so the error log must be absent or
    // empty at the end.
    EXPECT_FALSE(log.exists() && log.size() > 0) << log.fileName().toStdString();
    form.close();
}
