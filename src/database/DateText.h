// Dates as the database stores them (ISO text) and as the operator reads them (regional form).
#pragma once

#include <QDate>
#include <QLocale>
#include <QString>
#include <QTime>
#include <optional>

namespace torvelle {

// The forms the database keeps: text order is time order, so ranges compare as text.
QString IsoDateText(const QDate& date); // yyyy-MM-dd
QString IsoTimeText(const QTime& time); // HH:mm:ss
std::optional<QDate> ReadIsoDate(const QString& text);

// The locale's short date format with a four-digit year: a two-digit year would turn a birth
// date of 1925 into 2025 when read back.
QString RegionalShortDateFormat(const QLocale& locale);
QString RegionalShortDate(const QDate& date, const QLocale& locale);

// Reads a typed date leniently, as the operator writes it: day, month and year in the locale's
// order, separated by ".", "/" or "-", one or two digits for day and month, two or four for the
// year (two digits: 30..99 are 19xx, 00..29 are 20xx); ISO yyyy-MM-dd is always accepted.
std::optional<QDate> ReadRegionalDate(const QString& text, const QLocale& locale);

// A typed date rewritten in the given pattern; text that is not a date comes back unchanged.
QString ReformatDateText(const QString& text, const QString& pattern, const QLocale& locale);

// The one form a date of birth is shown and stored in. Its dots always mean day.month.year to
// ReadBirthDate, so the text reads back as the same day under every locale and language.
inline constexpr char kBirthDateFormat[] = "dd.MM.yyyy";
QString BirthDateText(const QDate& date);

// Reads a date of birth in the forms operators type and this program has written: d.m.yyyy and
// d.m.yy (dots are always day, month, year), ISO yyyy-mm-dd, the numeric short form of locale in
// its own order ("3/4/2019" is 3 April for en_GB, 4 March for en_US), and the short forms of
// locale, of the machine and of the C locale as Qt writes them ("3 Apr 2019"). A two-digit year
// never puts the date into the future.
std::optional<QDate> ReadBirthDate(const QString& text, const QLocale& locale);

// The locale whose date forms the operator of an interface language types and reads:
// 0 German (Germany), 2 Swedish (Sweden), any other English (United Kingdom).
QLocale InterfaceLocale(int language);

} // namespace torvelle
