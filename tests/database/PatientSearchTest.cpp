/*
 * Checks the patient and study search against a real SQLite file: which rows it finds, their
 * order, the paging, the folded name key and the upgrade of older files. The tests that need a
 * database fill it through InsertPatient and InsertImage, or behind its back through Raw, and then
 * read it with the search functions. The paging test compares three readings of one request: a
 * single large page, many small pages and a plain LIKE statement. Rows written by Raw have no key,
 * so they depend on the next open of the fixture's database to get one.
 */
#include "database/PatientSearch.h"

#include "DatabaseFixture.h"
#include "database/NameKey.h"
#include "database/UnicodeLike.h"

#include <QProcess>
#include <QSqlDatabase>
#include <QSqlQuery>
#include <QStandardPaths>
#include <algorithm>
#include <gtest/gtest.h>

using namespace torvelle;
using torvelle::test::DatabaseFixture;

namespace {

const QString kWhere = QStringLiteral("test");

// Writes straight into the file through a connection of its own, as another program would:
// values may be NULL and no name key is written.
void Raw(const QString& path, const QStringList& statements) {
    {
        // The inner block ends the lives of db and q before removeDatabase runs, because Qt warns
        // that the connection is still in use while a handle to it exists.
        QSqlDatabase db = QSqlDatabase::addDatabase("QSQLITE", "raw");
        db.setDatabaseName(path);
        ASSERT_TRUE(db.open());
        QSqlQuery q(db);
        // A fatal assertion needs a function that returns void and leaves only that function, so
        // the calling test goes on after a failed statement.
        for (const QString& s : statements)
            ASSERT_TRUE(q.exec(s)) << s.toStdString();
    }
    QSqlDatabase::removeDatabase("raw");
}

// Patients whose names, NULLs, case variants, shared IDs and twins test the order and the pages.
void FillTrickyPatients(DatabaseFixture& f) {
    ASSERT_TRUE(f.db.open());
    // The columns are ID, patient name, owner name, birth date and sex. IDs 1 to 3 share an owner
    // in three spellings of case. ID 7 stands for O'Brien once and for Gill twice with equal
    // values, so neither the ID nor the whole row is unique. The quote, the underscore, the
    // percent sign and A*B?[c] are there because SQL, LIKE or GLOB gives those characters a
    // meaning.
    const PatientRow rows[] = {
        {"1", "Rex", "Miller", "01.02.2005", "M"},  {"2", "Rex", "MILLER", "01.02.2005", "M"},
        {"3", "rex", "miller", "01.02.2005", "F"},  {"4", "Bella", "Müller", "3 Apr 2019", "F"},
        {"5", "Kitty", "Mueller", "", "O"},         {"6", "Åke", "Åsa", "2019-04-03", "M"},
        {"7", "Max", "O'Brien", "01.01.2001", "M"}, {"8", "Odd", "M_x", "01.01.2001", "M"},
        {"9", "Pct", "100%", "01.01.2001", "M"},    {"10", "Star", "A*B?[c]", "01.01.2001", "F"},
        {"7", "Bello", "Gill", "01.01.2001", "M"},  {"7", "Bello", "Gill", "01.01.2001", "M"},
        {"11", "Zed", "Zorro", "01.01.2001", "M"},  {"12", "Ödön", "Öberg", "02.02.2002", "F"},
    };
    for (const PatientRow& row : rows)
        ASSERT_TRUE(InsertPatient(f.db, row, kWhere));
    f.db.close();
    // NULLs in every column the pages are ordered by, written as an import might.
    Raw(f.paths.localDb(),
        {"INSERT INTO Patient (PATID, FirstName, LastName, Birthdate, Sex) VALUES "
         "('13', NULL, 'Miller', NULL, NULL)",
         "INSERT INTO Patient (PATID, FirstName, LastName, Birthdate, Sex) VALUES "
         "('14', NULL, 'Miller', NULL, NULL)",
         "INSERT INTO Patient (PATID, FirstName, LastName) VALUES ('15', 'Nobody', NULL)"});
    // Opening again gives the keys to rows that Raw wrote without them; the database stays open
    // for the caller.
    ASSERT_TRUE(f.db.open());
    int uid = 0;
    // IDs 8 and 15 get no image, so only a patient search can find them.
    for (const char* id : {"1", "2", "3", "4", "5", "6", "7", "9", "10", "11", "12", "13", "14"}) {
        // The dates are 31 March twice, 28 March and 1 March 2009. The repeated day must give one
        // study row, not two, and the last date lies outside the week the paging test asks for.
        for (int day : {0, 0, 3, 30}) {
            ASSERT_TRUE(InsertImage(
                f.db,
                {id, "", "", QString::number(++uid), QDate(2009, 3, 31).addDays(-day), QTime(9, 0)},
                kWhere));
        }
    }
}

// Reads a request to its end by handing the last position of each page to the next call; the first
// call has no cursor. The database must be open.
QList<SearchRow> ReadInPages(PatientDatabase& db, const SearchRequest& request, int pageSize) {
    QList<SearchRow> rows;
    std::optional<SearchCursor> after;
    // A cursor that did not advance would bring the same page for ever. The results here have a
    // few dozen rows at most, so even pages of one row end well before the guard.
    for (int guard = 0; guard < 1000; ++guard) {
        const std::optional<SearchPage> page =
            FetchSearchPage(db, request, after, pageSize, kWhere);
        // This function returns a value, so it cannot use ASSERT_TRUE; it records the failure and
        // hands back what it has read so far.
        if (!page) {
            ADD_FAILURE() << "page failed";
            return rows;
        }
        rows.append(page->rows);
        if (page->complete)
            return rows;
        after = page->last;
    }
    ADD_FAILURE() << "pages never end";
    return rows;
}

// Puts the six fields in the same order and with the same separator as Reference, so that the two
// lists can be compared as text.
QStringList Texts(const QList<SearchRow>& rows) {
    QStringList out;
    for (const SearchRow& r : rows)
        out.append(
            QStringList{r.patientId, r.ownerName, r.patientName, r.date, r.birthDate, r.sex}.join(
                '|'));
    return out;
}

// The rows the statements have always given (LIKE over View_Images), in no particular order.
QStringList Reference(DatabaseFixture& f, const SearchRequest& r) {
    const bool patient = r.mode == SearchMode::ByPatient;
    // The birth date is selected twice in patient mode so that both modes give six columns. Only
    // the study statement is DISTINCT: several images of one day are one row there, while twin
    // patients remain two rows in patient mode.
    QString sql = patient ? "SELECT PATID, LastName, FirstName, Birthdate, Birthdate, Sex FROM "
                            "Patient WHERE LastName LIKE ? ESCAPE '\\'"
                          : "SELECT DISTINCT FKeyPatID1, LastName, FirstName, StudyDate, "
                            "Birthdate, Sex FROM View_Images WHERE LastName LIKE ? ESCAPE '\\'";
    // Values are bound by position, so each condition added below must append its values in the
    // same order: pattern, ID, first day, last day.
    QVariantList values{EscapeLikePattern(r.namePattern)};
    if (!r.patientId.isEmpty()) {
        sql += patient ? " AND PATID = ?" : " AND FKeyPatID1 = ?";
        values.append(r.patientId);
    }
    // Only study requests may carry a period, as Patient has no StudyDate column. BETWEEN includes
    // both days, and comparing text works because yyyy-MM-dd sorts like the dates themselves.
    if (r.period) {
        sql += " AND StudyDate BETWEEN ? AND ?";
        values.append(r.period->first.toString("yyyy-MM-dd"));
        values.append(r.period->last.toString("yyyy-MM-dd"));
    }
    std::optional<QSqlQuery> q = f.db.Run(sql, values, kWhere);
    QStringList out;
    while (q && q->next()) {
        QStringList cells;
        for (int i = 0; i < 6; ++i)
            cells.append(q->value(i).toString());
        out.append(cells.join('|'));
    }
    return out;
}

} // namespace

TEST(PatientSearch, PagesOfAnySizeGiveTheRowsTheStatementsAlwaysGaveInOneOrder) {
    DatabaseFixture f;
    FillTrickyPatients(f);
    const StudyPeriod week{QDate(2009, 3, 24), QDate(2009, 3, 31)};
    const SearchRequest requests[] = {
        {SearchMode::ByPatient, "%", "", {}},
        {SearchMode::ByPatient, "mi%", "", {}},
        {SearchMode::ByPatient, "MÜ%", "", {}},
        {SearchMode::ByPatient, "%ll%", "", {}},
        {SearchMode::ByPatient, "m_x%", "", {}},
        {SearchMode::ByPatient, "100%%", "", {}},
        {SearchMode::ByPatient, "a*b?[c]%", "", {}},
        {SearchMode::ByPatient, "åsa", "", {}},
        {SearchMode::ByPatient, "%", "7", {}},
        {SearchMode::ByPatient, "zz%", "", {}},
        {SearchMode::ByStudy, "%", "", {}},
        {SearchMode::ByStudy, "%", "", week},
        {SearchMode::ByStudy, "miller%", "", week},
        {SearchMode::ByStudy, "%", "7", week},
        {SearchMode::ByStudy, "%e%", "", StudyPeriod{QDate(2009, 3, 31), QDate(2009, 3, 31)}},
    };
    ASSERT_TRUE(f.db.open());
    for (const SearchRequest& r : requests) {
        const QString what = r.namePattern + " " + r.patientId + (r.period ? " period" : "");
        // A page of 10000 rows holds any result here at once, so this reading sets the order that
        // the small pages must repeat exactly.
        const QStringList whole = Texts(ReadInPages(f.db, r, 10000));
        // Size 1 puts a page border between every two rows, even between the equal twins of ID 7,
        // where a cursor could lose or repeat a row.
        for (int size : {1, 2, 3, 7})
            EXPECT_EQ(Texts(ReadInPages(f.db, r, size)), whole)
                << what.toStdString() << " " << size;
        QStringList expected = Reference(f, r);
        // The reference's date column is the birth date in patient mode: compare as sets.
        QStringList got = whole;
        // Sorting keeps duplicates, so a twin row must occur equally often in both lists.
        std::sort(expected.begin(), expected.end());
        std::sort(got.begin(), got.end());
        EXPECT_EQ(got, expected) << what.toStdString();
        // Two empty lists would agree too, so every pattern but zz% must find something. For MÜ%
        // and åsa this needs a LIKE that folds letters beyond ASCII.
        EXPECT_FALSE(expected.isEmpty() && r.namePattern != "zz%") << what.toStdString();
    }
    // The order: owner name with case ignored, then patient name and ID.
    const QList<SearchRow> millers = ReadInPages(f.db, {SearchMode::ByPatient, "mil%", "", {}}, 2);
    QStringList ids;
    for (const SearchRow& r : millers)
        ids.append(r.patientId);
    // All five owners fold to miller, so the patient name decides: NULL sorts before text, which
    // puts 13 and 14 first, and "Rex" sorts before "rex", which puts 3 last. Equal names fall back
    // to the ID.
    EXPECT_EQ(ids, (QStringList{"13", "14", "1", "2", "3"}));
}

TEST(PatientSearch, ThePatternsLiteralStartIsAnIndexRangeOfTheFoldedName) {
    // The low bound is inclusive and the high one exclusive; no value for high means the range is
    // open above. The glob holds what the range alone cannot decide and is empty when the range is
    // enough.
    struct Case {
        QString pattern, low;
        std::optional<QString> high;
        QString glob;
    } cases[] = {
        {"%", "", std::nullopt, ""},
        {"Mi%", "mi", "mj", ""},
        {"MÜ%", "mü", "mý", ""},
        {"Müller", "müller", "mülles", "müller"},
        {"%ll%", "", std::nullopt, "*ll*"},
        {"M%r%", "m", "n", "m*r*"},
        {"a*?[%x", "a*?[", "a*?\\", "a[*][?][[]*x"},
    };
    for (const Case& c : cases) {
        const NameRange range = NameRangeOf(c.pattern);
        EXPECT_EQ(range.low, c.low) << c.pattern.toStdString();
        EXPECT_EQ(range.high, c.high) << c.pattern.toStdString();
        EXPECT_EQ(range.glob, c.glob) << c.pattern.toStdString();
    }
    // The last code point has no successor: no upper bound rather than a wrong one.
    EXPECT_FALSE(NameRangeOf(QString::fromUcs4(U"\U0010FFFF%")).high);
}

TEST(PatientSearch, APrefixSearchReadsAnIndexRangeAndTheIndexGivesItsOrder) {
    DatabaseFixture f;
    ASSERT_TRUE(f.db.open());
    // The plan must be one step: a sort would add a second one for a temporary B-tree, and
    // COVERING means the table itself is not read.
    std::optional<QSqlQuery> plan = f.db.Run(
        "EXPLAIN QUERY PLAN SELECT p.LastNameKey, p.FirstName, p.PATID, p.LastName, p.Birthdate, "
        "p.Sex, p.rowid FROM Patient p WHERE p.LastNameKey >= ? AND p.LastNameKey < ? ORDER BY "
        "p.LastNameKey, p.FirstName, p.PATID, p.LastName, p.Birthdate, p.Sex, p.rowid LIMIT 128",
        {"mi", "mj"}, kWhere);
    QStringList steps;
    // Column 3 of EXPLAIN QUERY PLAN is the text that describes the step.
    while (plan && plan->next())
        steps.append(plan->value(3).toString());
    EXPECT_EQ(steps, QStringList{"SEARCH p USING COVERING INDEX Patient_Search (LastNameKey>? AND "
                                 "LastNameKey<?)"});
}

TEST(PatientSearch, EveryWriteOfAPatientKeepsTheFoldedNameRight) {
    DatabaseFixture f;
    ASSERT_TRUE(f.db.open());
    ASSERT_TRUE(InsertPatient(f.db, {"1", "Rex", "ÅSTRÖM", "", "M"}, kWhere));
    EXPECT_EQ(f.rows("SELECT LastNameKey FROM Patient"), QStringList{"åström"});
    ASSERT_TRUE(UpdatePatient(f.db, "1", "", "", true, {"1", "Rex", "Berg", "", "M"}, kWhere));
    EXPECT_EQ(f.rows("SELECT LastNameKey FROM Patient"), QStringList{"berg"});
    // The old key must be gone after the update, or the patient would still be found under the
    // former name.
    EXPECT_EQ(SearchPatients(f.db, "åst%", "", kWhere)->size(), 0);
    EXPECT_EQ(SearchPatients(f.db, "BE%", "", kWhere)->size(), 1);
    // A row another program wrote without the key gets it at the next open.
    f.db.close();
    Raw(f.paths.localDb(), {"INSERT INTO Patient (PATID, LastName) VALUES ('2', 'Öberg')"});
    ASSERT_TRUE(f.db.open());
    EXPECT_EQ(f.rows("SELECT LastNameKey FROM Patient WHERE PATID = '2'"), QStringList{"öberg"});
}

TEST(PatientSearch, AnOlderDatabaseIsBroughtUpToDateWhenOpenedWithEveryRow) {
    DatabaseFixture f;
    // SQLite creates a missing file when it opens it, so Raw starts with an empty one and its
    // CREATE statements meet no existing tables.
    QFile::remove(f.paths.localDb());
    // The layout of the previous version, with a patient in it.
    Raw(f.paths.localDb(),
        {"CREATE TABLE Patient (PATID TEXT NOT NULL, FirstName TEXT, LastName TEXT, Birthdate "
         "TEXT, Sex TEXT)",
         "CREATE INDEX Patient_PATID ON Patient (PATID, LastName, FirstName)",
         "CREATE INDEX Patient_LastName ON Patient (LastName COLLATE NOCASE, FirstName, PATID)",
         "CREATE TABLE Images (FKeyPatID1 TEXT, Accessionnumber TEXT, Bodypart TEXT, InstanceUID "
         "TEXT, StudyDate TEXT, ImageTime TEXT, Archived INTEGER NOT NULL DEFAULT 0)",
         "CREATE VIEW View_Images AS SELECT Images.FKeyPatID1 AS FKeyPatID1, Patient.LastName AS "
         "LastName, Patient.FirstName AS FirstName, Patient.Birthdate AS Birthdate, Patient.Sex "
         "AS Sex, Images.InstanceUID AS InstanceUID, Images.StudyDate AS StudyDate, "
         "Images.ImageTime AS ImageTime, Images.Bodypart AS Bodypart, Images.Archived AS "
         "Archived FROM Images JOIN Patient ON Patient.PATID = Images.FKeyPatID1",
         "INSERT INTO Patient VALUES ('1', 'Rex', 'Müller', '01.02.2005', 'M')",
         "INSERT INTO Patient VALUES ('2', 'Bo', NULL, NULL, NULL)",
         "INSERT INTO Images (FKeyPatID1, InstanceUID, StudyDate) VALUES ('1', 'u1', "
         "'2009-03-07')"});
    ASSERT_TRUE(f.db.open());
    EXPECT_TRUE(f.db.hasNameKey());
    EXPECT_EQ(f.rows("SELECT PATID, LastName, LastNameKey FROM Patient ORDER BY rowid"),
              (QStringList{"1|Müller|müller", "2||"}));
    // The whole list is compared, so the old Patient_LastName index must be gone as well as the
    // new ones present.
    EXPECT_EQ(f.rows("SELECT name FROM sqlite_master WHERE type = 'index' AND tbl_name = "
                     "'Patient' ORDER BY name"),
              (QStringList{"Patient_BirthOrder", "Patient_IdOrder", "Patient_OwnerOrder",
                           "Patient_PATID", "Patient_PatientOrder", "Patient_Search"}));
    EXPECT_EQ(SearchPatients(f.db, "MÜ%", "", kWhere)->size(), 1);
    ASSERT_TRUE(InsertPatient(f.db, {"3", "Kim", "Mütze", "", "F"}, kWhere));
    // Mütze has no image, so the study search finds only Müller while the patient search below
    // finds both.
    EXPECT_EQ(SearchStudies(f.db, "mü%", "", {}, kWhere)->size(), 1);
    EXPECT_EQ(SearchPatients(f.db, "mü%", "", kWhere)->size(), 2);
}

TEST(PatientSearch, AnOlderDatabaseThatCannotBeChangedIsStillSearchedAndWritten) {
    DatabaseFixture f;
    QFile::remove(f.paths.localDb());
    Raw(f.paths.localDb(),
        {"CREATE TABLE Patient (PATID TEXT NOT NULL, FirstName TEXT, LastName TEXT, Birthdate "
         "TEXT, Sex TEXT)",
         "CREATE TABLE Images (FKeyPatID1 TEXT, Accessionnumber TEXT, Bodypart TEXT, InstanceUID "
         "TEXT, StudyDate TEXT, ImageTime TEXT, Archived INTEGER NOT NULL DEFAULT 0)",
         "INSERT INTO Patient VALUES ('1', 'Rex', 'Müller', '01.02.2005', 'M')"});
    // Another program holds the write lock while the workstation opens the file.
    QSqlDatabase other = QSqlDatabase::addDatabase("QSQLITE", "holder");
    other.setDatabaseName(f.paths.localDb());
    ASSERT_TRUE(other.open());
    QSqlQuery hold(other);
    // BEGIN IMMEDIATE takes the write lock but still lets others read, so the open succeeds and
    // only the upgrade fails.
    ASSERT_TRUE(hold.exec("BEGIN IMMEDIATE"));
    ASSERT_TRUE(f.db.open());
    EXPECT_FALSE(f.db.hasNameKey());
    EXPECT_TRUE(f.errorLines().join("\n").contains("PatientDatabase BringUpToDate"));
    // InsertPatient needs the write lock, so it is given back first; the searches and the insert
    // then work on the old layout.
    hold.exec("ROLLBACK");
    EXPECT_EQ(SearchPatients(f.db, "mü%", "", kWhere)->size(), 1);
    EXPECT_TRUE(InsertPatient(f.db, {"2", "Bo", "Mütze", "", "F"}, kWhere));
    EXPECT_EQ(SearchPatients(f.db, "MÜ%", "", kWhere)->size(), 2);
    // The next open brings it up to date.
    f.db.close();
    ASSERT_TRUE(f.db.open());
    EXPECT_TRUE(f.db.hasNameKey());
    EXPECT_EQ(f.rows("SELECT LastNameKey FROM Patient ORDER BY rowid"),
              (QStringList{"müller", "mütze"}));
    hold.finish();
    other.close();
    // The handle lives to the end of the test, so it is replaced by an empty one before its
    // connection is removed.
    other = QSqlDatabase();
    QSqlDatabase::removeDatabase("holder");
}
