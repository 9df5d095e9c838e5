// Keys whose plain byte order is the order the result list sorts a column in, kept in indexed
// columns so that the database hands out any sorted page without reading the whole result.
#pragma once

#include <QByteArray>
#include <QLocale>
#include <QString>

class QSqlDatabase;

namespace torvelle {

class CancelToken;
class PatientDatabase;

// Names in the order of the locale's language with letter case ignored (German: ä with a;
// Swedish: å, ä, ö after z). An empty key for an empty text.
QByteArray TextOrderKey(const QString& text, const QLocale& locale);
// Texts that are whole or decimal numbers by value (of any length), before every other text,
// which follow in code point order.
QString NumberOrderKey(const QString& text);
// Texts that read as dates (a study day as stored, a date of birth in the locale's forms) by day,
// before every other text.
QString DateOrderKey(const QString& text, const QLocale& locale);

// Gives the connection order_text(text, locale), order_number(text) and order_date(text, locale)
// as SQL functions. False when the driver gives no handle.
bool InstallOrderKeyFunctions(QSqlDatabase& db);

// Makes the patients' order keys right for locale: every key is written again when they were
// made for another language, otherwise only the missing ones (rows written since, or by another
// program), a few thousand rows to a transaction. The connection must be open; false when a
// statement failed (logged under location) or cancel was requested between two steps.
bool PrepareOrderKeys(PatientDatabase& db, const QLocale& locale, const QString& location,
                      const CancelToken* cancel = nullptr);

} // namespace torvelle
