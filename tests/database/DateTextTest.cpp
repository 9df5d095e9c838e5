/*
 * Checks how typed dates are read in a locale's order and how dates and times are written as
 * short, reformatted and ISO text. The first test runs a table of cases in which an invalid QDate
 * stands for text that is no date; the second covers writing and a round trip through both
 * directions.
 */
#include "database/DateText.h"

#include <gtest/gtest.h>

using namespace torvelle;

TEST(DateText, TypedDatesAreReadInTheLocalesOrderAndOtherTextIsNoDate) {
    const QLocale german(QLocale::German, QLocale::Germany);
    const QLocale us(QLocale::English, QLocale::UnitedStates);
    const QLocale swedish(QLocale::Swedish, QLocale::Sweden);
    // Taken from the clock so that the last two cases move with the year: in 2026, "1.1.26" is
    // read as 2026 and "1.1.27" as 1927.
    const int thisYear = QDate::currentDate().year();
    struct Case {
        QLocale locale;
        QString text;
        QDate date;
    } cases[] = {
        {german, "1.2.2005", QDate(2005, 2, 1)},
        {german, "01.02.2005", QDate(2005, 2, 1)},
        {german, "1.2.05", QDate(2005, 2, 1)},
        {german, "1.2.30", QDate(1930, 2, 1)},
        {german, " 1/2/2005 ", QDate(2005, 2, 1)},
        {german, "2005-02-01", QDate(2005, 2, 1)},
        {us, "2/1/2005", QDate(2005, 2, 1)},
        {swedish, "2005-02-01", QDate(2005, 2, 1)},
        {german, "31.02.2005", QDate()},
        {german, "abc", QDate()},
        {german, "", QDate()},
        {german, "1.2", QDate()},
        {german, "1.2.2005x", QDate()},
        {german, "1.2-2005", QDate()},
        {german, "001.2.2005", QDate()},
        {german, "1.2.20055", QDate()},
        {german, "99999999999.1.1", QDate()},
        // A two-digit year never puts a birth date into the future.
        {german, QString("1.1.%1").arg(thisYear % 100, 2, 10, QChar('0')), QDate(thisYear, 1, 1)},
        {german, QString("1.1.%1").arg((thisYear + 1) % 100, 2, 10, QChar('0')),
         QDate(thisYear + 1 - 100, 1, 1)},
    };
    for (const Case& c : cases) {
        const std::optional<QDate> read = ReadRegionalDate(c.text, c.locale);
        // An empty result becomes an invalid QDate, so both kinds of case share one comparison.
        EXPECT_EQ(read.value_or(QDate()), c.date) << c.text.toStdString();
    }
}

TEST(DateText, TheShortFormKeepsAFourDigitYearAndIsoTextSortsByTime) {
    const QLocale german(QLocale::German, QLocale::Germany);
    EXPECT_EQ(RegionalShortDate(QDate(1925, 2, 1), german), "01.02.1925");
    // With only two digits, "25" would come back as 2025 instead of 1925.
    EXPECT_EQ(ReadRegionalDate(RegionalShortDate(QDate(1925, 2, 1), german), german),
              QDate(1925, 2, 1));
    const QLocale us(QLocale::English, QLocale::UnitedStates);
    EXPECT_EQ(RegionalShortDate(QDate(1925, 2, 1), us), "2/1/1925");
    EXPECT_EQ(ReformatDateText("1.2.2005", "dd.MM.yyyy", german), "01.02.2005");
    // Text that is no date comes back unchanged, so nothing typed is lost.
    EXPECT_EQ(ReformatDateText("unknown", "dd.MM.yyyy", german), "unknown");
    // These compare as text, which works because the year comes first and all parts have a fixed
    // width.
    EXPECT_LT(IsoDateText(QDate(1999, 12, 31)), IsoDateText(QDate(2000, 1, 1)));
    EXPECT_LT(IsoDateText(QDate(2099, 12, 31)), IsoDateText(QDate(2100, 1, 1)));
    EXPECT_EQ(IsoTimeText(QTime(7, 5, 3)), "07:05:03");
    EXPECT_EQ(ReadIsoDate("2009-03-07"), QDate(2009, 3, 7));
    EXPECT_FALSE(ReadIsoDate("07.03.2009"));
}
