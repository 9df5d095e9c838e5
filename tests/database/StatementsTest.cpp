/*
 * Runs the statements for patients, images and studies against a new database in each test, and
 * compares both what they return and what the tables then hold, read back with plain SQL. The
 * helpers insert through the fixture's connection, which the test has to open first and which then
 * stays open. Failures are followed into the error log, where a line ends with the location the
 * caller passed in.
 */
#include "database/Statements.h"

#include "DatabaseFixture.h"

#include <QFile>
#include <QSqlDatabase>
#include <QSqlQuery>
#include <gtest/gtest.h>

using namespace torvelle;
using torvelle::test::DatabaseFixture;

namespace {

const QString kWhere = QStringLiteral("test");

// Takes the owner before the patient, while PatientRow wants the patient first, so the two change
// places in the call below.
void AddPatient(DatabaseFixture& f, const QString& id, const QString& owner,
                const QString& patient) {
    ASSERT_TRUE(InsertPatient(f.db, {id, patient, owner, "01.02.2005", "F"}, kWhere));
}

// Needs no patient with this ID: some tests store images that belong to nobody.
void AddImage(DatabaseFixture& f, const QString& id, const QString& uid, const QDate& day,
              const QTime& time = QTime(9, 0)) {
    ASSERT_TRUE(InsertImage(f.db, {id, "A1", "Heart", uid, day, time}, kWhere));
}

// Keeps the order of the rows, so a comparison with a list checks the sorting too.
QStringList Owners(const QList<PatientRow>& rows) {
    QStringList owners;
    for (const PatientRow& row : rows)
        owners.append(row.ownerName);
    return owners;
}

} // namespace

TEST(Statements, TheTemplateHoldsBothTablesTheViewAndAnArchivedDefaultOfNotArchived) {
    DatabaseFixture f;
    ASSERT_TRUE(f.db.open());
    AddPatient(f, "4711", "Miller", "Rex");
    AddImage(f, "4711", "1.2.3", QDate(2009, 3, 7), QTime(23, 59, 58));
    // The insert is given no archived value, so the 0 is the default of the column.
    EXPECT_EQ(f.rows("SELECT FKeyPatID1, StudyDate, ImageTime, Archived FROM Images"),
              QStringList{"4711|2009-03-07|23:59:58|0"});
    EXPECT_EQ(ImageArchived(f.db, "1.2.3", kWhere), false);
    // Names of tables and columns are found in any letter case.
    EXPECT_EQ(f.rows("select fkeypatid1, LASTNAME, firstname, studydate from view_images"),
              QStringList{"4711|Miller|Rex|2009-03-07"});
    EXPECT_TRUE(f.errorLines().isEmpty());
}

TEST(Statements, NamesWithApostrophesUmlautsAndSwedishLettersAreStoredAndMatchedExactly) {
    const QString names[] = {"O'Brien",  "Müller",  "Åsa Öberg", "Robert'); DROP TABLE Patient;--",
                             " padded ", "Ängel\"s"};
    for (bool unique : {false, true}) {
        DatabaseFixture f;
        ASSERT_TRUE(f.db.open());
        int n = 0;
        for (const QString& name : names) {
            const QString id = QString::number(++n);
            AddPatient(f, id, name, name + "-pet");
            AddImage(f, id, "uid" + id, QDate(2009, 3, 7));
            EXPECT_EQ(CountPatients(f.db, id, name, name + "-pet", unique, kWhere), 1)
                << name.toStdString();
            // Another letter case must find nothing when unique is false. For true the test makes
            // no claim about it.
            if (!unique) {
                EXPECT_EQ(CountPatients(f.db, id, name.toUpper(), name + "-pet", false, kWhere), 0)
                    << name.toStdString();
            }
            // The pattern ignores letter case and could fit more than one owner, but the ID
            // narrows it to this patient.
            const auto found = SearchPatients(f.db, name + "%", id, kWhere);
            ASSERT_TRUE(found);
            EXPECT_EQ(Owners(*found), QStringList{name});
            const auto images = ImagesOfPatient(f.db, id, name, name + "-pet", {}, kWhere);
            ASSERT_TRUE(images);
            ASSERT_EQ(images->size(), 1);
            EXPECT_EQ(images->first().instanceUid, "uid" + id);
        }
        // Reading by rowid gives the order of insertion, so the names must come back unchanged,
        // with their quotes and outer blanks.
        EXPECT_EQ(f.rows("SELECT LastName FROM Patient ORDER BY rowid"),
                  QStringList(std::begin(names), std::end(names)));
    }
}

TEST(Statements, TheOwnerPatternMatchesAPrefixAndOnlyPercentIsAWildcard) {
    DatabaseFixture f;
    ASSERT_TRUE(f.db.open());
    AddPatient(f, "1", "Miller", "Rex");
    AddPatient(f, "2", "Gill", "Bella");
    AddPatient(f, "3", "Müller", "Kitty");
    AddPatient(f, "4", "O'Brien", "Max");
    AddPatient(f, "5", "M_x", "Odd");
    // M_% finds M_x alone; with the underscore as a wildcard it would find Miller and Müller too.
    // The ID 3' OR '1'='1 is compared as one value and equals no ID. A backslash stands for
    // itself, and no owner begins with one.
    struct Case {
        QString pattern;
        QString id;
        QStringList owners;
    } cases[] = {
        {"%", "", {"Gill", "M_x", "Miller", "Müller", "O'Brien"}},
        {"M%", "", {"M_x", "Miller", "Müller"}},
        {"mil%", "", {"Miller"}},
        {"mü%", "", {"Müller"}},
        {"MÜLLER", "", {"Müller"}},
        {"%ill%", "", {"Gill", "Miller"}},
        {"M_%", "", {"M_x"}},
        {"O'%", "", {"O'Brien"}},
        {"%", "3", {"Müller"}},
        {"%", "3' OR '1'='1", {}},
        {"x' OR 1=1 --%", "", {}},
        {"%'; DELETE FROM Patient; --%", "", {}},
        {"\\%", "", {}},
    };
    for (const Case& c : cases) {
        const auto rows = SearchPatients(f.db, c.pattern, c.id, kWhere);
        ASSERT_TRUE(rows) << c.pattern.toStdString();
        EXPECT_EQ(Owners(*rows), c.owners) << c.pattern.toStdString();
    }
    // All five patients are still there, so the DELETE inside a pattern was matched as text and
    // not run.
    EXPECT_EQ(f.rows("SELECT count(*) FROM Patient"), QStringList{"5"});
}

TEST(Statements, StudySearchGivesOneRowPerPatientAndStudyDayWithinThePeriod) {
    DatabaseFixture f;
    ASSERT_TRUE(f.db.open());
    const QDate today(2009, 3, 31);
    AddPatient(f, "1", "Miller", "Rex");
    AddPatient(f, "2", "Milton", "Bo");
    AddPatient(f, "3", "Gill", "Bella"); // no images: found only by the patient search
    AddImage(f, "1", "a", today);
    AddImage(f, "1", "b", today); // same day: one row
    AddImage(f, "1", "c", today.addDays(-23));
    // Day 24 back is 7 March, one day before the period of 23 days that starts on 8 March.
    AddImage(f, "1", "d", today.addDays(-24));
    AddImage(f, "2", "e", today.addDays(-7));
    // The call to value() throws when a search fails, so a failure cannot pass for an empty list.
    auto days = [&](const std::optional<StudyPeriod>& period, const QString& pattern = "%") {
        QStringList out;
        const QList<StudyRow> rows = SearchStudies(f.db, pattern, "", period, kWhere).value();
        for (const StudyRow& row : rows)
            out.append(row.patientId + " " + row.studyDate);
        return out;
    };
    // Five images make four rows, because a and b share a patient and a day.
    EXPECT_EQ(days(std::nullopt).size(), 4);
    EXPECT_EQ(days(StudyPeriod{today, today}), QStringList{"1 2009-03-31"});
    EXPECT_EQ(days(StudyPeriod{today.addDays(-7), today}),
              (QStringList{"1 2009-03-31", "2 2009-03-24"}));
    // Both ends of the period count: patient 1 on 31 and 8 March and patient 2 on 24 March make
    // three, and d falls outside.
    EXPECT_EQ(days(StudyPeriod{today.addDays(-23), today}, "Mil%").size(), 3);
    // Years far apart never collide: ISO dates compare across centuries.
    AddImage(f, "2", "f", QDate(1909, 3, 31));
    EXPECT_EQ(days(StudyPeriod{today, today}), QStringList{"1 2009-03-31"});
}

TEST(Statements, ImagesOfAStudyAreNewestFirstAndBelongToThePatientsNames) {
    DatabaseFixture f;
    ASSERT_TRUE(f.db.open());
    AddPatient(f, "7", "Miller", "Rex");
    // An image row holds the patient's ID and no names, so images stored under 7 are listed for
    // Miller's Rex and for Gill's Bella alike.
    AddPatient(f, "7", "Gill", "Bella"); // the same ID for another patient
    AddImage(f, "7", "old", QDate(2009, 3, 6), QTime(8, 0));
    AddImage(f, "7", "late", QDate(2009, 3, 7), QTime(18, 0));
    AddImage(f, "7", "early", QDate(2009, 3, 7), QTime(7, 0));
    auto uids = [&](const QString& owner, const std::optional<QDate>& day) {
        QStringList out;
        const QList<ImageListRow> rows =
            ImagesOfPatient(f.db, "7", owner, owner == "Miller" ? "Rex" : "Bella", day, kWhere)
                .value();
        for (const ImageListRow& row : rows)
            out.append(row.instanceUid);
        return out;
    };
    // The day is compared before the time: old was taken at 8:00, later in the day than early, but
    // a day before it.
    EXPECT_EQ(uids("Miller", std::nullopt), (QStringList{"late", "early", "old"}));
    EXPECT_EQ(uids("Miller", QDate(2009, 3, 7)), (QStringList{"late", "early"}));
    EXPECT_EQ(uids("Gill", QDate(2009, 3, 6)), QStringList{"old"});
}

TEST(Statements, ArchivedCountsWhenTheStoredValueIsOneOrMinusOne) {
    DatabaseFixture f;
    ASSERT_TRUE(f.db.open());
    AddImage(f, "1", "sent", QDate(2009, 3, 7));
    EXPECT_TRUE(MarkImageArchived(f.db, "sent", kWhere));
    EXPECT_TRUE(MarkImageArchived(f.db, "not stored", kWhere)); // no row is no failure
    EXPECT_EQ(ImageArchived(f.db, "sent", kWhere), true);
    struct Case {
        int stored;
        bool archived;
    } cases[] = {{0, false}, {1, true}, {-1, true}, {2, false}};
    for (const Case& c : cases) {
        AddImage(f, "1", "x", QDate(2009, 3, 7));
        f.db.Execute("UPDATE Images SET Archived = ? WHERE InstanceUID = 'x'", {c.stored}, kWhere);
        EXPECT_EQ(ImageArchived(f.db, "x", kWhere), c.archived) << c.stored;
        // The next round stores x again. Without this delete there would be several rows with the
        // same UID, and the answer could come from an earlier one.
        DeleteImageRows(f.db, "x", kWhere);
    }
    EXPECT_EQ(ImageArchived(f.db, "never stored", kWhere), false);
}

TEST(Statements, PatientsWithoutImagesAreFoundEvenBesideAnImageWithoutPatient) {
    DatabaseFixture f;
    ASSERT_TRUE(f.db.open());
    AddPatient(f, "1", "Miller", "Rex");
    AddPatient(f, "2", "Gill", "Bella");
    AddImage(f, "1", "a", QDate(2009, 3, 7));
    // In SQL, NOT IN against a list that holds a NULL is never true, so a query built that way
    // would find no patient at all once this row exists.
    f.db.Execute("INSERT INTO Images (FKeyPatID1, InstanceUID) VALUES (NULL, 'orphan')", {},
                 kWhere);
    EXPECT_EQ(PatientsWithoutImages(f.db, kWhere), QStringList{"2"});
}

TEST(Statements, UpdatingAPatientChangesTheRowWithTheDialogsNamesWhenIdsAreShared) {
    DatabaseFixture f;
    ASSERT_TRUE(f.db.open());
    AddPatient(f, "7", "Miller", "Rex");
    AddPatient(f, "7", "Gill", "Bella");
    bool found = false;
    // With unique false the ID alone does not choose the row. Both patients have ID 7, and the old
    // names pick the second, whose ID changes along with the rest.
    EXPECT_TRUE(UpdatePatient(f.db, "7", "Gill", "Bella", false,
                              {"8", "Bella", "Gill", "02.02.2002", "M"}, kWhere, &found));
    EXPECT_TRUE(found);
    EXPECT_EQ(f.rows("SELECT PATID, LastName, Birthdate, Sex FROM Patient ORDER BY rowid"),
              (QStringList{"7|Miller|01.02.2005|F", "8|Gill|02.02.2002|M"}));
    // No matching row is still a success. The call must set found to false itself, as it is true
    // from the update before.
    EXPECT_TRUE(
        UpdatePatient(f.db, "9", "Nobody", "None", true, {"9", "x", "y", "", "O"}, kWhere, &found));
    EXPECT_FALSE(found);
}

TEST(Statements, AFailingStatementIsLoggedWithItsTextAndErrorUnderTheCallersLocation) {
    DatabaseFixture f;
    ASSERT_TRUE(f.db.open());
    EXPECT_FALSE(f.db.Run("SELECT x FROM Nowhere WHERE x = ?", {"O'Brien"}, "MainForm Somewhere"));
    const QStringList lines = f.errorLines();
    // One failing statement gives one line, which holds the statement, the database's error and,
    // after a tab, the location.
    ASSERT_EQ(lines.size(), 1);
    EXPECT_TRUE(lines[0].contains("Nowhere")) << lines[0].toStdString();
    EXPECT_TRUE(lines[0].contains("no such table")) << lines[0].toStdString();
    EXPECT_TRUE(lines[0].endsWith("\tMainForm Somewhere")) << lines[0].toStdString();
}

TEST(Statements, AMissingOrCorruptDatabaseNeverOpensAndAMissingOneIsNotCreated) {
    DatabaseFixture f;
    QFile::remove(f.paths.localDb());
    EXPECT_FALSE(f.db.open());
    EXPECT_FALSE(QFile::exists(f.paths.localDb()));
    // Opens the database by itself when needed, and logs the failure under its caller's location.
    EXPECT_FALSE(CountPatients(f.db, "1", "a", "b", true, "MainForm X"));
    f.folder.write("local.mdb", QByteArray(4096, 'z'));
    EXPECT_FALSE(f.db.open());
    EXPECT_TRUE(f.db.lastOpenError().contains("local.mdb"));
    EXPECT_FALSE(f.db.EnsureOpen("MainForm Y"));
    const QStringList lines = f.errorLines();
    // Four attempts failed but two lines were written: a plain open() reports through its result
    // and lastOpenError, and leaves the logging to the calls that know a location.
    ASSERT_EQ(lines.size(), 2);
    EXPECT_TRUE(lines[0].endsWith("\tMainForm X"));
    EXPECT_TRUE(lines[1].endsWith("\tMainForm Y"));
}
