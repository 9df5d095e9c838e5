/*
 * Checks the search list from the first page to a finished sort, against a real database made by
 * the fixture. The tests write their rows over the fixture's connection and close it, then hand
 * the same connection to a model, which opens it for its own reads. A search has to come before a
 * sort, and the sort direction is state kept in the model: it turns with each sort, whichever
 * column is sorted. Several tests therefore sort twice and look only at the second result.
 */
#include "database/SearchResultModel.h"

#include "DatabaseFixture.h"
#include "database/OrderKeys.h"

#include <QAbstractItemModelTester>
#include <QSqlDatabase>
#include <QSqlQuery>
#include <gtest/gtest.h>

using namespace torvelle;
using torvelle::test::DatabaseFixture;

namespace {

const QString kWhere = QStringLiteral("MainForm Database cmdSearch_click");

// Opens and closes the connection itself, so callers hand it over closed. A failed assertion ends
// this helper but not the test that called it.
void Patients(DatabaseFixture& f, const QList<PatientRow>& rows) {
    ASSERT_TRUE(f.db.open());
    for (const PatientRow& row : rows)
        ASSERT_TRUE(InsertPatient(f.db, row, kWhere));
    f.db.close();
}

// Goes by rowCount and never fetches, so it gives the rows loaded so far and not the whole result.
QStringList Column(const SearchResultModel& m, int column) {
    QStringList out;
    for (int r = 0; r < m.rowCount(); ++r)
        out.append(m.data(m.index(r, column)).toString());
    return out;
}

} // namespace

TEST(SearchResultModel, TheFirstPageComesAtOnceAndTheRestAsTheListScrolls) {
    DatabaseFixture f;
    ASSERT_TRUE(f.db.open());
    // One transaction around all 1500 inserts spares a commit for each row.
    ASSERT_TRUE(f.db.Begin(kWhere));
    // The padding to four digits makes text order equal number order: Owner0999 sorts before
    // Owner1000, so Owner1499 is last by name as well as by registration.
    for (int i = 0; i < 1500; ++i)
        InsertPatient(f.db,
                      {QString::number(i), "Rex", QString("Owner%1").arg(i, 4, 10, QChar('0')),
                       "01.02.2005", "m"},
                      kWhere);
    ASSERT_TRUE(f.db.Commit(kWhere));
    f.db.close();
    SearchResultModel model(f.db);
    ASSERT_TRUE(model.Search({SearchMode::ByPatient, "%", "", {}}, kWhere));
    EXPECT_EQ(model.rowCount(), SearchResultModel::kFirstPage);
    EXPECT_FALSE(f.db.isOpen()); // no statement stays open between pages
    EXPECT_TRUE(model.canFetchMore({}));
    model.fetchMore({});
    EXPECT_EQ(model.rowCount(), SearchResultModel::kFirstPage + SearchResultModel::kLaterPage);
    // Each fetch must add rows or end the list, otherwise this loop would not finish.
    while (model.canFetchMore({}))
        model.fetchMore({});
    EXPECT_EQ(model.rowCount(), 1500);
    EXPECT_FALSE(model.canFetchMore({}));
    EXPECT_EQ(model.data(model.index(1499, SearchResultModel::OwnerColumn)).toString(),
              "Owner1499");
    EXPECT_EQ(model.data(model.index(0, 0), SearchResultModel::TagRole).toString(), "01.02.2005|m");
    EXPECT_EQ(model.headerData(3, Qt::Horizontal, SearchResultModel::ColumnKeyRole), "studydate");
    // Watched from here on (the tester would otherwise fetch from inside the reset it checks).
    QAbstractItemModelTester tester(&model, QAbstractItemModelTester::FailureReportingMode::Fatal);
    // The first sort is ascending and the second descending, which brings Owner1499 from the last
    // row to row 0.
    ASSERT_TRUE(model.SortByColumn(SearchResultModel::OwnerColumn));
    ASSERT_TRUE(model.SortByColumn(SearchResultModel::OwnerColumn));
    EXPECT_EQ(model.data(model.index(0, SearchResultModel::OwnerColumn)).toString(), "Owner1499");
}

TEST(SearchResultModel, ColumnsSortAsNumbersDatesAndNamesInTheLanguagesOrderAndAlternate) {
    DatabaseFixture f;
    Patients(f, {{"100", "Bo", "Zorro", "15.01.2009", "M"},
                 {"9", "Åke", "Åsa", "01.02.2008", "F"},
                 {"10", "Ödön", "Öberg", "3 Apr 2019", "O"},
                 {"A7", "Max", "Ärlig", "unknown", "M"},
                 {"010", "Kim", "Müller", "2001-05-06", "F"},
                 {"-3", "Bo", "Muller", "31.12.1999", "M"},
                 {"2.5", "Bo", "Mutter", "01.01.2000", "M"}});
    SearchResultModel model(f.db);
    ASSERT_TRUE(model.Search({SearchMode::ByPatient, "%", "", {}}, kWhere));

    // Compared as text, 10 and 100 would come before 9. As numbers they follow it, and A7, which
    // is no number, goes after all of them.
    ASSERT_TRUE(model.SortByColumn(SearchResultModel::IdColumn));
    EXPECT_EQ(model.lastSortOrder(), Qt::AscendingOrder);
    // Equal values (010 and 10) keep the order the patients were registered in.
    EXPECT_EQ(Column(model, 0), (QStringList{"-3", "2.5", "9", "10", "010", "100", "A7"}));
    ASSERT_TRUE(model.SortByColumn(SearchResultModel::IdColumn));
    // Descending is the exact reverse, ties included: 010 now stands before 10.
    EXPECT_EQ(Column(model, 0), (QStringList{"A7", "100", "010", "10", "9", "2.5", "-3"}));

    // One direction for all columns: the next click, on another column, is ascending again.
    ASSERT_TRUE(model.SortByColumn(SearchResultModel::DateColumn));
    // Three ways of writing a date are put in one order by the day they mean, and a text that is
    // no date goes last.
    EXPECT_EQ(Column(model, 3), (QStringList{"31.12.1999", "01.01.2000", "2001-05-06", "01.02.2008",
                                             "15.01.2009", "3 Apr 2019", "unknown"}));

    model.setLocale(QLocale(QLocale::German, QLocale::Germany));
    // The date sort was ascending, so this one is descending. It is made only to turn the
    // direction for the sort that is checked.
    model.SortByColumn(SearchResultModel::OwnerColumn); // descending
    ASSERT_TRUE(model.SortByColumn(SearchResultModel::OwnerColumn));
    // German sorts Ä and Å with A, so r before s puts Ärlig ahead of Åsa. Muller and Müller differ
    // only in the accent, which decides last, and both stay ahead of Mutter.
    EXPECT_EQ(Column(model, 1),
              (QStringList{"Ärlig", "Åsa", "Muller", "Müller", "Mutter", "Öberg", "Zorro"}));
    model.setLocale(QLocale(QLocale::Swedish, QLocale::Sweden));
    model.SortByColumn(SearchResultModel::OwnerColumn);
    ASSERT_TRUE(model.SortByColumn(SearchResultModel::OwnerColumn));
    // Swedish reads ü as y, and å, ä, ö are letters of their own after z.
    EXPECT_EQ(Column(model, 1),
              (QStringList{"Muller", "Mutter", "Müller", "Zorro", "Åsa", "Ärlig", "Öberg"}));
}

TEST(SearchResultModel, ASortWhoseRestCannotBeReadLeavesTheListAsItWasAndSaysWhy) {
    DatabaseFixture f;
    ASSERT_TRUE(f.db.open());
    for (int i = 0; i < 200; ++i)
        InsertPatient(f.db, {QString::number(i), "Rex", "Miller", "", "M"}, kWhere);
    f.db.close();
    SearchResultModel model(f.db);
    ASSERT_TRUE(model.Search({SearchMode::ByPatient, "%", "", {}}, kWhere));
    const QStringList before = Column(model, 0);
    // The file is taken away between the pages.
    QFile::remove(f.paths.localDb());
    QString error;
    // A sort has to read from the database again, so without the file it fails. The rows already
    // shown must survive that, which means they may not be cleared before the new ones are read.
    EXPECT_FALSE(model.SortByColumn(0, &error));
    EXPECT_FALSE(error.isEmpty());
    EXPECT_EQ(Column(model, 0), before);
    // SortByColumn is given no location, so the log line carries the one passed to Search.
    EXPECT_TRUE(f.errorLines().join("\n").contains(kWhere));
    // After the failure the list offers no further page, so a view does not keep asking for rows
    // that cannot be read.
    EXPECT_FALSE(model.canFetchMore({}));
}

TEST(SearchResultModel, NumberTextsCompareByValueOfAnyLength) {
    // The sign must be exactly -1, 0 or 1. The 21-digit pair differs in its last digit only, which
    // neither a 64-bit integer nor a double can hold, so the digits themselves have to be
    // compared. A comma counts as a decimal point, and numbers come before other texts.
    struct Case {
        QString a, b;
        int sign;
    } cases[] = {
        {"9", "10", -1},
        {"010", "10", 0},
        {"1.50", "1.5", 0},
        {"-1", "0", -1},
        {"-10", "-9", -1},
        {"1,5", "1.4", 1},
        {"123456789012345678901", "123456789012345678902", -1},
        {"12", "A", -1},
        {"B", "A", 1},
        {"-0", "0", 0},
    };
    for (const Case& c : cases)
        EXPECT_EQ(CompareNumberTexts(c.a, c.b), c.sign)
            << c.a.toStdString() << " " << c.b.toStdString();
}
TEST(SearchResultModel, ASortedListReadsPageByPageInTheSortedOrderInBothDirectionsAndModes) {
    DatabaseFixture f;
    ASSERT_TRUE(f.db.open());
    ASSERT_TRUE(f.db.Begin(kWhere));
    // Many equal names and IDs, so that pages end inside runs of equal keys.
    constexpr int kPatients = 700;
    // The remainders make the repeats: ID 7 is given to patients 7, 57, 107 and so on, 14 in all,
    // while 13 owner names and 7 pet names go round at their own pace.
    for (int i = 0; i < kPatients; ++i) {
        const QString id = QString::number(i % 50);
        InsertPatient(f.db,
                      {id, QString("Pet%1").arg(i % 7), QString("Owner%1").arg(i % 13),
                       QString("%1.03.2001").arg(1 + i % 28), "m"},
                      kWhere);
        InsertImage(f.db, {id, {}, {}, QString("u%1").arg(i), QDate(2020, 1, 1 + i % 30), {}},
                    kWhere);
    }
    ASSERT_TRUE(f.db.Commit(kWhere));
    f.db.close();

    struct Case {
        SearchMode mode;
        int column;
    } cases[] = {{SearchMode::ByPatient, SearchResultModel::IdColumn},
                 {SearchMode::ByPatient, SearchResultModel::PatientColumn},
                 {SearchMode::ByPatient, SearchResultModel::DateColumn},
                 {SearchMode::ByStudy, SearchResultModel::OwnerColumn},
                 {SearchMode::ByStudy, SearchResultModel::DateColumn}};
    for (const Case& c : cases) {
        SCOPED_TRACE(testing::Message() << int(c.mode) << " column " << c.column);
        SearchResultModel model(f.db);
        ASSERT_TRUE(model.Search({c.mode, "%", "", {}}, kWhere));
        ASSERT_TRUE(f.db.open());
        // The whole result, read without pages, is what the paged list is measured against.
        const QList<SearchRow> all = *FetchAllSearchRows(f.db, {c.mode, "%", "", {}}, kWhere);
        f.db.close();
        // A new model sorts ascending first, so false has to come before true here.
        for (bool descending : {false, true}) {
            ASSERT_TRUE(model.SortByColumn(c.column));
            EXPECT_EQ(model.lastSortOrder() == Qt::DescendingOrder, descending);
            EXPECT_EQ(model.rowCount(), SearchResultModel::kFirstPage);
            while (model.canFetchMore({}))
                model.fetchMore({});
            // Every row of the result once, in order.
            ASSERT_EQ(model.rowCount(), all.size());
            // Rows can be equal to each other, so the number of times each occurs is compared. A
            // row dropped or doubled at the border of two pages shows up as a different count.
            QList<SearchRow> seen;
            for (int r = 0; r < model.rowCount(); ++r)
                seen.append(model.row(r));
            for (const SearchRow& row : all)
                EXPECT_EQ(seen.count(row), all.count(row));
            // Builds a comparable key for the sorted column. A study row brings its own date,
            // while the birth date of a patient row is worked out from the shown text. Writing the
            // text key as hex keeps its byte order, since 0 to 9 come before a to f.
            const auto key = [&](int r) {
                const QString text = model.data(model.index(r, c.column)).toString();
                if (c.column == SearchResultModel::IdColumn)
                    return NumberOrderKey(text);
                if (c.column == SearchResultModel::DateColumn)
                    return c.mode == SearchMode::ByStudy ? model.row(r).date
                                                         : DateOrderKey(text, QLocale::system());
                return QString::fromLatin1(TextOrderKey(text, QLocale::system()).toHex());
            };
            for (int r = 1; r < model.rowCount(); ++r)
                EXPECT_TRUE(descending ? key(r - 1) >= key(r) : key(r - 1) <= key(r)) << r;
        }
    }
}

TEST(SearchResultModel, ASortFindsPatientsRegisteredOrChangedSinceTheLastSort) {
    DatabaseFixture f;
    Patients(f, {{"1", "Rex", "Berg", "", "M"}, {"2", "Bo", "Dahl", "", "F"}});
    SearchResultModel model(f.db);
    ASSERT_TRUE(model.Search({SearchMode::ByPatient, "%", "", {}}, kWhere));
    ASSERT_TRUE(model.SortByColumn(SearchResultModel::OwnerColumn));
    // The model is not told of this patient or of the change below. Berg becomes Ekdahl and so
    // moves from first to last, which a sort of remembered rows would miss.
    Patients(f, {{"3", "Kim", "Carlsson", "", "F"}});
    ASSERT_TRUE(f.db.open());
    ASSERT_TRUE(
        UpdatePatient(f.db, "1", "Berg", "Rex", true, {"1", "Rex", "Ekdahl", "", "M"}, kWhere));
    f.db.close();
    model.SortByColumn(SearchResultModel::OwnerColumn); // descending
    ASSERT_TRUE(model.SortByColumn(SearchResultModel::OwnerColumn));
    EXPECT_EQ(Column(model, SearchResultModel::OwnerColumn),
              (QStringList{"Carlsson", "Dahl", "Ekdahl"}));
}
