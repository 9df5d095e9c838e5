/*
 * Follows a patient from the rows of the field model into the session and on into the Patient and
 * Images tables. The tests fill the rows, call ReadCurrentPatient or AddPatient2Database, and then
 * look at CurrentPatient, the stored rows and the error log. The failure tests spoil or lock the
 * file first and expect a false result and a log line instead of a stop. The last two tests need
 * no rows: they check that an order started with a study is found through the study's UID alone.
 */
#include "DatabaseFixture.h"
#include "database/ImageRecords.h"
#include "database/PatientFieldModel.h"

#include <QAbstractItemModelTester>
#include <QCoreApplication>
#include <QSignalSpy>
#include <QTimer>
#include <gtest/gtest.h>

using namespace torvelle;
using torvelle::test::DatabaseFixture;

TEST(PatientFieldList, HasEightRowsOfValueAndTitleAndPassesTheModelTester) {
    PatientFieldModel model;
    // The tester stays connected to the model until the test ends, so the changes made below are
    // checked too; Fatal ends the program at the first broken rule.
    QAbstractItemModelTester tester(&model, QAbstractItemModelTester::FailureReportingMode::Fatal);
    EXPECT_EQ(model.rowCount(), 8);
    EXPECT_EQ(model.columnCount(), 2);
    EXPECT_EQ(model.headerData(0, Qt::Horizontal).toString(), "Value");
    EXPECT_EQ(model.headerData(1, Qt::Horizontal).toString(), "Tag Name");
    // The spy must exist before the two changes it counts: one signal for the value and one for
    // the title.
    QSignalSpy changed(&model, &QAbstractItemModel::dataChanged);
    model.setValue(PatientField::Description, "follow-up");
    model.setTitle(PatientField::Description, "Beschreibung");
    EXPECT_EQ(changed.size(), 2);
    // Titles also arrive through the model, as the window's text set-up puts them.
    EXPECT_TRUE(model.setData(model.index(6, 1), "Kroppsdel", Qt::DisplayRole));
    EXPECT_EQ(model.title(PatientField::BodyPart), "Kroppsdel");
    // The rows run from 0 to 7, so row 8 does not exist and the write must be refused.
    EXPECT_FALSE(model.setData(model.index(8, 1), "none"));
    EXPECT_FALSE(model.flags(model.index(0, 0)) & Qt::ItemIsEditable);
    EXPECT_EQ(model.data(model.index(7, 0)).toString(), "follow-up");
    EXPECT_EQ(model.data(model.index(7, 1)).toString(), "Beschreibung");
    // Clearing empties the values only; the titles are display texts and must stay for the next
    // patient.
    model.ClearTextFields();
    for (int row = 0; row < 8; ++row)
        EXPECT_TRUE(model.data(model.index(row, 0)).toString().isEmpty());
    EXPECT_EQ(model.title(PatientField::Description), "Beschreibung");
    // The keys count rows from 1 while the model counts from 0, so Description, row 7 of the
    // model, is Item(8).
    EXPECT_EQ(FieldTitleKey(PatientField::OwnerName), "ListView1.Item(1)");
    EXPECT_EQ(FieldTitleKey(PatientField::Description), "ListView1.Item(8)");
}

TEST(CurrentPatient, IsReadFromTheRowsAndTheCommentWithASexOfExactlyOneCharacter) {
    DatabaseFixture f;
    // The first character counts and its case is kept: "Male" gives "M" and "o" stays "o". An
    // empty row gives a blank, so the value always has one character.
    struct Case {
        QString row5;
        QString sex;
    } cases[] = {{"F", "F"}, {"", " "}, {"Male", "M"}, {"o", "o"}};
    for (const Case& c : cases) {
        test::SetPatientRows(f.session, "Miller", "4711", "Rex", "12.05.2004", c.row5);
        f.session.fields().setValue(PatientField::AccessionNumber, "ACC");
        f.session.fields().setValue(PatientField::BodyPart, "Heart");
        f.session.fields().setValue(PatientField::Description, "Echo");
        f.session.setImageComment(QString(300, 'c'));
        // The institution has no row of its own. Setting it before the read shows that
        // ReadCurrentPatient changes only its own fields and does not start from an empty
        // PatientInfo.
        f.session.CurrentPatient.institutionName = "Clinic";
        f.session.ReadCurrentPatient();
        const PatientInfo& p = f.session.CurrentPatient;
        EXPECT_EQ(p.sex, c.sex);
        EXPECT_EQ(p.ownerName, "Miller");
        EXPECT_EQ(p.patientId, "4711");
        EXPECT_EQ(p.patientName, "Rex");
        EXPECT_EQ(p.birthDate, "12.05.2004");
        EXPECT_EQ(p.accessionNumber, "ACC");
        EXPECT_EQ(p.bodyPart, "Heart");
        EXPECT_EQ(p.description, "Echo");
        // The comment of 300 characters is cut to 255.
        EXPECT_EQ(p.imageComment.size(), 255);
        EXPECT_EQ(p.institutionName, "Clinic");
    }
}

TEST(Registration, TheSameIdWithOtherNamesIsASecondPatientOnlyWithoutUniqueIds) {
    // With unique IDs the ID alone decides, so Gill is refused because 4711 is taken. Without them
    // a patient counts as known only if ID and names agree, so Gill becomes a second row.
    struct Case {
        bool unique;
        QStringList rows;
    } cases[] = {{true, {"4711|Miller|Rex"}}, {false, {"4711|Miller|Rex", "4711|Gill|Bella"}}};
    for (const Case& c : cases) {
        // Each case needs an empty database of its own, and the setting must be in place before
        // the first registration.
        DatabaseFixture f;
        f.settings.uniquePatientId = c.unique;
        test::SetPatientRows(f.session, "Miller", "4711", "Rex");
        EXPECT_TRUE(f.session.AddPatient2Database());
        EXPECT_FALSE(f.session.AddPatient2Database()); // registered already
        test::SetPatientRows(f.session, "Gill", "4711", "Bella");
        EXPECT_EQ(f.session.AddPatient2Database(), !c.unique);
        EXPECT_EQ(f.rows("SELECT PATID, LastName, FirstName FROM Patient ORDER BY rowid"), c.rows);
        // Refusing a patient who is already registered is a normal result and leaves no line in
        // the error log.
        EXPECT_TRUE(f.errorLines().isEmpty());
    }
}

TEST(Registration, EmptyValuesAreStoredAsUnknownTodayAndOAndADateBecomesDayMonthYear) {
    // "1.2.2005" is padded to 01.02.2005 and "2005-02-01" is turned round to the same form, while
    // "abc" cannot be read as a date and is stored as typed. An empty birth date becomes the
    // fixture's current day, 07.03.2009.
    struct Case {
        QString owner, patient, birth, sex;
        QString stored;
    } cases[] = {
        {"", "", "", "", "Unknown|Unknown|07.03.2009|O"},
        {"Müller", "Åsa", "1.2.2005", "F", "Müller|Åsa|01.02.2005|F"},
        {"O'Brien", "Rex", "abc", "M", "O'Brien|Rex|abc|M"},
        {"Miller", "Rex", "2005-02-01", "O", "Miller|Rex|01.02.2005|O"},
    };
    for (const Case& c : cases) {
        DatabaseFixture f;
        test::SetPatientRows(f.session, c.owner, "9", c.patient, c.birth, c.sex);
        EXPECT_TRUE(f.session.AddPatient2Database());
        EXPECT_EQ(f.rows("SELECT LastName, FirstName, Birthdate, Sex FROM Patient"),
                  QStringList{c.stored});
        // Registered once: found again by the names it was stored with.
        EXPECT_FALSE(f.session.AddPatient2Database());
        EXPECT_TRUE(f.db.isOpen()); // registration leaves the connection open
    }
}

TEST(Registration, APatientWithoutIdIsNeverRegisteredAndTheAttemptIsLogged) {
    DatabaseFixture f;
    test::SetPatientRows(f.session, "Miller", "", "Rex");
    EXPECT_FALSE(f.session.AddPatient2Database());
    EXPECT_EQ(f.rows("SELECT count(*) FROM Patient"), QStringList{"0"});
    const QStringList lines = f.errorLines();
    // This must be a fatal check, because lines[0] is read below and an empty list has no such
    // element.
    ASSERT_EQ(lines.size(), 1);
    // Only the end of the line is compared: the number, the message and the location, separated by
    // tabs.
    EXPECT_TRUE(lines[0].endsWith("-1\tFailed to add patient to database (no patid found!)\t"
                                  "AddPatient2Database"))
        << lines[0].toStdString();
}

TEST(Registration, TheDoubleClickTestPatientFillsRowsOneToFiveAndRegistersNothing) {
    DatabaseFixture f;
    // Marker values put in before the call would show it if FillTestPatient wrote beyond row 5.
    f.session.fields().setValue(PatientField::AccessionNumber, "keep6");
    f.session.fields().setValue(PatientField::BodyPart, "keep7");
    f.session.fields().setValue(PatientField::Description, "keep8");
    f.session.FillTestPatient();
    const PatientFieldModel& m = f.session.fields();
    EXPECT_EQ(m.value(PatientField::OwnerName), "Test");
    EXPECT_EQ(m.value(PatientField::PatientId), "123");
    EXPECT_EQ(m.value(PatientField::PatientName), "Test");
    EXPECT_EQ(m.value(PatientField::BirthDate), "07.03.2009");
    EXPECT_EQ(m.value(PatientField::Sex), "O");
    EXPECT_EQ(m.value(PatientField::AccessionNumber), "keep6");
    EXPECT_EQ(m.value(PatientField::Description), "keep8");
    EXPECT_EQ(f.rows("SELECT count(*) FROM Patient"), QStringList{"0"});
}

TEST(Registration, TheCaptionShowsTheIdAndBothNames) {
    DatabaseFixture f;
    f.session.setBaseCaption("Torvelle Version 1.0.0");
    // The spy is made after the base caption is set, so the one signal it counts comes from
    // ShowPatientInCaption.
    QSignalSpy caption(&f.session, &PatientSession::captionChanged);
    f.session.ShowPatientInCaption("4711", "Miller", "Rex");
    ASSERT_EQ(caption.size(), 1);
    EXPECT_EQ(caption[0][0].toString(), "Torvelle Version 1.0.0 - 4711, Miller, Rex");
}

TEST(Registration, AFailingDatabaseIsLoggedUnderTheOperationsLocationAndNothingStops) {
    // Each spoil function damages the file of a new fixture before any operation has used it, so
    // every operation meets the damage when it opens the database itself.
    struct Case {
        const char* name;
        std::function<void(DatabaseFixture&)> spoil;
    } cases[] = {
        {"missing", [](DatabaseFixture& f) { QFile::remove(f.paths.localDb()); }},
        {"corrupt",
         [](DatabaseFixture& f) { f.folder.write("local.mdb", QByteArray(8192, '\x7f')); }},
        {"without tables",
         [](DatabaseFixture& f) {
             // Execute needs an open connection; closing it afterwards leaves the operations under
             // test to open the file on their own.
             f.db.open();
             f.db.Execute("DROP VIEW View_Images", {}, "test");
             f.db.Execute("DROP TABLE Images", {}, "test");
             f.db.Execute("DROP TABLE Patient", {}, "test");
             f.db.close();
         }},
    };
    for (const Case& c : cases) {
        DatabaseFixture f;
        c.spoil(f);
        test::SetPatientRows(f.session, "Miller", "4711", "Rex");
        EXPECT_FALSE(f.session.AddPatient2Database()) << c.name;
        EXPECT_FALSE(AddImages2Database(f.session, "1.2.3")) << c.name;
        // The file is 30 days old and therefore due for deletion. It must go even though the
        // database cannot be changed.
        f.storedFile("dcmImg/old.dcm", test::FixedNow().addDays(-30));
        DeleteGrannyImage(f.paths, f.db, f.log, test::FixedNow());
        EXPECT_FALSE(QFile::exists(f.folder.file("dcmImg/old.dcm"))) << c.name;
        EXPECT_EQ(DeletePatientsWithoutImages(f.db, f.log), 0) << c.name;
        // The log is read once, after all four operations, and must name each of them. The search
        // is case-sensitive, so "Mainform" and "MainForm" must stay spelled as each operation logs
        // them.
        const QString all = f.errorLines().join("\n");
        for (const char* location :
             {"\tMainform AddPatient2Database", "\tMainform AddImages2Database",
              "\tMainForm DeleteGrannyImage", "\tMainForm DeletePatientsWithoutImages"})
            EXPECT_TRUE(all.contains(location)) << c.name << " " << location << "\n"
                                                << all.toStdString();
        // SQLite would create a missing file on open and so hide the loss behind an empty
        // database; no operation may let that happen.
        if (QString(c.name) == "missing") {
            EXPECT_FALSE(QFile::exists(f.paths.localDb()));
        }
    }
}

TEST(Registration, ALockedDatabaseFailsWithinItsTimeOutAndIsLogged) {
    DatabaseFixture f;
    // Another process holding an exclusive lock: a second connection to the same file.
    {
        QSqlDatabase other = QSqlDatabase::addDatabase("QSQLITE", "locker");
        other.setDatabaseName(f.paths.localDb());
        ASSERT_TRUE(other.open());
        QSqlQuery lock(other);
        // BEGIN EXCLUSIVE takes the lock at once, not at the first write, so the calls below
        // already meet it.
        ASSERT_TRUE(lock.exec("BEGIN EXCLUSIVE"));
        test::SetPatientRows(f.session, "Miller", "4711", "Rex");
        // The lock is held by this same thread and cannot be released while the call waits, so the
        // call returns only because its own time-out ends the wait.
        EXPECT_FALSE(f.session.AddPatient2Database());
        EXPECT_FALSE(AddImages2Database(f.session, "1.2.3"));
        EXPECT_TRUE(f.errorLines().join("\n").contains("locked"))
            << f.errorLines().join("\n").toStdString();
        lock.exec("ROLLBACK");
        other.close();
    }
    // The block above has ended the handle and the query, which must be gone before the connection
    // is removed. The patient rows set inside it are still in the session for the next
    // registration.
    QSqlDatabase::removeDatabase("locker");
    // Once the lock is gone the same session works again.
    EXPECT_TRUE(f.session.AddPatient2Database());
}

TEST(Registration, AnImageRecordedRightAfterRegistrationWaitsForItAndBothAreKept) {
    DatabaseFixture f;
    test::SetPatientRows(f.session, "Miller", "4711", "Rex");
    // The import poll is due while the patient is registered; it must not run in the middle
    // (recording its image closes the shared connection), but after it.
    QTimer::singleShot(0, [&f] { AddImages2Database(f.session, "1.2.3"); });
    EXPECT_TRUE(f.session.AddPatient2Database());
    // Images is still empty here, so the timer did not fire during the registration even though it
    // was already due.
    EXPECT_EQ(f.rows("SELECT InstanceUID FROM Images"), QStringList());
    // The timer with no delay fires only when events are processed, so the image is recorded here,
    // with the patient already stored.
    QCoreApplication::processEvents();
    EXPECT_EQ(f.rows("SELECT PATID FROM Patient"), QStringList{"4711"});
    EXPECT_EQ(f.rows("SELECT InstanceUID FROM Images"), QStringList{"1.2.3"});
    EXPECT_TRUE(f.errorLines().isEmpty());
}

// The order of a study started from the worklist belongs to that study: whatever makes another
// study current (New Study, another patient, a displayed image of another study) leaves it
// behind, and coming back to the ordered study finds it again.
TEST(CurrentStudyOrder, BelongsToTheStudyItWasStartedWith) {
    DatabaseFixture f;
    PatientSession& session = f.session;
    StudyOrder order;
    order.accessionNumber = "A-17";
    order.patientSpeciesDescription = "Canine";
    EXPECT_TRUE(session.CurrentStudyOrder().isEmpty());

    session.StartOrderedStudy("1.2.3", "20240105", "101500", order);

    EXPECT_EQ(session.CurrentStudyUID, "1.2.3");
    EXPECT_EQ(session.CurrentStudyDate, "20240105");
    EXPECT_EQ(session.CurrentStudyTime, "101500");
    // The steps change only CurrentStudyUID, so the order must be looked up by UID at each call
    // and not be cleared when the study changes; otherwise the third step could not find it again.
    // "1.2.34" begins with "1.2.3" and must still get no order, so the whole UID has to match.
    struct Step {
        const char* what;
        QString currentStudy;
        bool ordered;
    } steps[] = {{"a new study", "", false},
                 {"a study started by the next image", "2.25.99", false},
                 {"the ordered study taken over again", "1.2.3", true},
                 {"an image of another study taken over", "1.2.34", false}};
    for (const Step& step : steps) {
        session.CurrentStudyUID = step.currentStudy;
        EXPECT_EQ(session.CurrentStudyOrder(), step.ordered ? order : StudyOrder{}) << step.what;
    }
    // A second order replaces the first.
    StudyOrder next;
    next.requestedProcedureId = "RP-2";
    session.StartOrderedStudy("1.2.4", "20240105", "110000", next);
    EXPECT_EQ(session.CurrentStudyOrder(), next);
    // Only the latest order is kept, so going back to the first study now finds none.
    session.CurrentStudyUID = "1.2.3";
    EXPECT_TRUE(session.CurrentStudyOrder().isEmpty());
}

// A study taken over from a stored image takes the order the image carries (all that knows it
// after a restart); an image without one, made elsewhere for the ordered study, keeps the order
// the run knows for that study, and leaves another study without one.
TEST(CurrentStudyOrder, ATakenOverStudyHasTheOrderItsImageCarriesOrTheOneKnownForIt) {
    DatabaseFixture f;
    PatientSession& session = f.session;
    // The two orders fill different fields, so a mixture of both would equal neither expected
    // value.
    StudyOrder known;
    known.requestedProcedureId = "RP-1";
    StudyOrder carried;
    carried.scheduledProcedureStepId = "SPS-2";
    // The carried order wins whenever there is one. Without it the UID decides: 1.2.3 falls back
    // to the known order, and 1.2.4 gets none.
    const struct {
        const char* what;
        QString uid;
        StudyOrder carried, expected;
    } cases[] = {{"an image of the ordered study", "1.2.3", carried, carried},
                 {"an image of the ordered study without the order", "1.2.3", {}, known},
                 {"an image of another study with an order", "1.2.4", carried, carried},
                 {"an image of another study without one", "1.2.4", {}, {}}};
    for (const auto& c : cases) {
        // All cases share one session, so each starts the ordered study again to replace the order
        // the case before may have left.
        session.StartOrderedStudy("1.2.3", "20240105", "101500", known);
        session.CurrentStudyUID = "2.25.7"; // New Study since
        session.TakeOverStudy(c.uid, "20240106", "120000", c.carried);
        EXPECT_EQ(session.CurrentStudyUID, c.uid) << c.what;
        // The date must be the one handed over with the image, not the 20240105 the study was
        // started with.
        EXPECT_EQ(session.CurrentStudyDate, "20240106") << c.what;
        EXPECT_EQ(session.CurrentStudyOrder(), c.expected) << c.what;
    }
}
