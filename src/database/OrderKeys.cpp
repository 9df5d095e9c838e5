#include "database/OrderKeys.h"

#include "core/Cancel.h"
#include "database/DateText.h"
#include "database/PatientDatabase.h"
#include "database/SqliteHandle.h"

#include <QRegularExpression>
#include <QSqlDatabase>
#include <QVariant>
#include <memory>
#include <sqlite3.h>
#include <unicode/ucol.h>
#include <vector>

namespace torvelle {

namespace {

struct CollatorClose {
    void operator()(UCollator* c) const { ucol_close(c); }
};
using Collator = std::unique_ptr<UCollator, CollatorClose>;

// Case is a tertiary difference: comparing to the secondary level ignores it and keeps accents
// apart, as QCollator does with Qt::CaseInsensitive.
Collator OpenCollator(const QLocale& locale) {
    UErrorCode status = U_ZERO_ERROR;
    Collator collator(ucol_open(locale.name().toUtf8().constData(), &status));
    if (U_FAILURE(status))
        return nullptr;
    ucol_setStrength(collator.get(), UCOL_SECONDARY);
    return collator;
}

QByteArray KeyOf(const UCollator* collator, const QString& text) {
    if (!collator || text.isEmpty())
        return {};
    const auto* chars = reinterpret_cast<const UChar*>(text.utf16());
    QByteArray key(int(text.size()) * 4 + 16, Qt::Uninitialized);
    int length = ucol_getSortKey(collator, chars, int(text.size()),
                                 reinterpret_cast<uint8_t*>(key.data()), int(key.size()));
    if (length > key.size()) {
        key.resize(length);
        length = ucol_getSortKey(collator, chars, int(text.size()),
                                 reinterpret_cast<uint8_t*>(key.data()), int(key.size()));
    }
    key.resize(length > 0 ? length - 1 : 0); // without the closing zero byte
    return key;
}

// Each digit d becomes 9 - d, so that a larger magnitude sorts first among negative numbers.
QString Inverted(const QString& digits) {
    QString out = digits;
    for (QChar& c : out)
        c = QChar(u'9' - (c.unicode() - u'0'));
    return out;
}

// The whole part's length ahead of its digits: a longer number is larger.
QString Width(qsizetype length, bool negative) {
    constexpr qint64 kMost = 9'999'999'999;
    return QStringLiteral("%1").arg(negative ? kMost - length : length, 10, 10, QLatin1Char('0'));
}

// The per-connection state of the SQL functions: the collator of the last locale asked for.
struct Collators {
    QString localeName;
    Collator collator;
    const UCollator* of(const QString& name) {
        if (!collator || name != localeName) {
            collator = OpenCollator(QLocale(name));
            localeName = name;
        }
        return collator.get();
    }
};

QString TextArgument(sqlite3_value* value) {
    if (sqlite3_value_type(value) == SQLITE_NULL)
        return {};
    const auto* bytes = reinterpret_cast<const char*>(sqlite3_value_text(value));
    return QString::fromUtf8(bytes, sqlite3_value_bytes(value));
}

void ResultText(sqlite3_context* context, const QString& text) {
    const QByteArray bytes = text.toUtf8();
    sqlite3_result_text(context, bytes.constData(), int(bytes.size()), SQLITE_TRANSIENT);
}

void SqlOrderText(sqlite3_context* context, int, sqlite3_value** argv) {
    auto* collators = static_cast<Collators*>(sqlite3_user_data(context));
    const QByteArray key = KeyOf(collators->of(TextArgument(argv[1])), TextArgument(argv[0]));
    // Never NULL: a row without a name has the empty key, which sorts first, and is not taken
    // for a row whose key is missing.
    if (key.isEmpty())
        sqlite3_result_zeroblob(context, 0);
    else
        sqlite3_result_blob(context, key.constData(), int(key.size()), SQLITE_TRANSIENT);
}

void SqlOrderNumber(sqlite3_context* context, int, sqlite3_value** argv) {
    ResultText(context, NumberOrderKey(TextArgument(argv[0])));
}

void SqlOrderDate(sqlite3_context* context, int, sqlite3_value** argv) {
    ResultText(context, DateOrderKey(TextArgument(argv[0]), QLocale(TextArgument(argv[1]))));
}

} // namespace

QByteArray TextOrderKey(const QString& text, const QLocale& locale) {
    return KeyOf(OpenCollator(locale).get(), text);
}

QString NumberOrderKey(const QString& text) {
    static const QRegularExpression pattern(
        QStringLiteral(R"(^\s*([+-]?)(\d+)(?:[.,](\d+))?\s*$)"));
    const QRegularExpressionMatch m = pattern.match(text);
    if (!m.hasMatch())
        return QLatin1Char('2') + text;
    QString whole = m.captured(2);
    while (whole.size() > 1 && whole.front() == QLatin1Char('0'))
        whole.remove(0, 1);
    QString fraction = m.captured(3);
    while (!fraction.isEmpty() && fraction.back() == QLatin1Char('0'))
        fraction.chop(1);
    const bool negative =
        m.captured(1) == QLatin1String("-") && (whole != QLatin1String("0") || !fraction.isEmpty());
    if (!negative)
        return QLatin1Char('1') + Width(whole.size(), false) + whole + fraction;
    // The closing "~" sorts after every digit, so -1.2 (a shorter fraction) comes after -1.25.
    return QLatin1Char('0') + Width(whole.size(), true) + Inverted(whole) + Inverted(fraction) +
           QLatin1Char('~');
}

QString DateOrderKey(const QString& text, const QLocale& locale) {
    std::optional<QDate> day;
    if (const std::optional<QDate> iso = ReadIsoDate(text); iso && text.trimmed().size() == 10)
        day = iso;
    else
        day = ReadBirthDate(text, locale);
    if (day && day->toJulianDay() >= 0)
        return QLatin1Char('0') + QString::number(day->toJulianDay()).rightJustified(12, u'0');
    return QLatin1Char('1') + text;
}

bool InstallOrderKeyFunctions(QSqlDatabase& db) {
    sqlite3* connection = SqliteHandle(db);
    if (!connection)
        return false;
    constexpr int kFlags = SQLITE_UTF8 | SQLITE_DETERMINISTIC;
    auto* collators = new Collators;
    const bool text = sqlite3_create_function_v2(
                          connection, "order_text", 2, kFlags, collators, &SqlOrderText, nullptr,
                          nullptr, [](void* p) { delete static_cast<Collators*>(p); }) == SQLITE_OK;
    return text &&
           sqlite3_create_function_v2(connection, "order_number", 1, kFlags, nullptr,
                                      &SqlOrderNumber, nullptr, nullptr, nullptr) == SQLITE_OK &&
           sqlite3_create_function_v2(connection, "order_date", 2, kFlags, nullptr, &SqlOrderDate,
                                      nullptr, nullptr, nullptr) == SQLITE_OK;
}

namespace {

// Keys are written a few thousand rows to a transaction, so that another writer (an image
// recorded meanwhile) waits milliseconds, never the whole rewrite.
constexpr int kRowsAStep = 4000;

const QString kWriteKeys =
    QStringLiteral("UPDATE Patient SET OwnerOrder = order_text(LastName, ?), PatientOrder = "
                   "order_text(FirstName, ?), IdOrder = order_number(PATID), BirthOrder = "
                   "order_date(Birthdate, ?) WHERE ");

// One step in its own transaction; the rows it changed, or nothing on failure.
std::optional<int> WriteKeysStep(PatientDatabase& db, const QString& where,
                                 const QVariantList& values, const QString& location) {
    if (!db.Begin(location))
        return std::nullopt;
    const std::optional<int> changed = db.Execute(kWriteKeys + where, values, location);
    if (!changed || !db.Commit(location)) {
        db.Rollback(location);
        return std::nullopt;
    }
    return changed;
}

} // namespace

bool PrepareOrderKeys(PatientDatabase& db, const QLocale& locale, const QString& location,
                      const CancelToken* cancel) {
    if (!db.hasOrderKeys())
        return false;
    const QString name = locale.name();
    const QVariantList names{name, name, name};
    const auto cancelled = [cancel] { return cancel && cancel->requested(); };
    std::optional<QSqlQuery> made =
        db.Run(QStringLiteral("SELECT Locale FROM OrderKeys"), {}, location);
    if (!made)
        return false;
    const bool sameLocale = made->next() && made->value(0).toString() == name;
    made.reset();
    if (!sameLocale) {
        // Every row again, range by range of rowids.
        std::optional<QSqlQuery> last =
            db.Run(QStringLiteral("SELECT max(rowid) FROM Patient"), {}, location);
        if (!last)
            return false;
        const qint64 most = last->next() ? last->value(0).toLongLong() : 0;
        last.reset();
        for (qint64 from = 0; from < most; from += kRowsAStep) {
            if (cancelled() ||
                !WriteKeysStep(db, QStringLiteral("rowid > ? AND rowid <= ?"),
                               names + QVariantList{from, from + kRowsAStep}, location))
                return false;
        }
    }
    // Rows written since (or by another program) lack their keys; the index finds them at once,
    // so this costs nothing when there are none.
    for (;;) {
        if (cancelled())
            return false;
        const std::optional<int> changed = WriteKeysStep(
            db,
            QStringLiteral("rowid IN (SELECT rowid FROM Patient WHERE OwnerOrder IS NULL LIMIT %1)")
                .arg(kRowsAStep),
            names, location);
        if (!changed)
            return false;
        if (*changed < kRowsAStep)
            break;
    }
    if (sameLocale)
        return true;
    if (!db.Begin(location))
        return false;
    const bool noted =
        db.Execute(QStringLiteral("DELETE FROM OrderKeys"), {}, location) &&
        db.Execute(QStringLiteral("INSERT INTO OrderKeys (Locale) VALUES (?)"), {name}, location);
    if (!noted || !db.Commit(location)) {
        db.Rollback(location);
        return false;
    }
    return true;
}

} // namespace torvelle
