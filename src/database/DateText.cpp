#include "database/DateText.h"

#include <QRegularExpression>

namespace torvelle {

QString IsoDateText(const QDate& date) {
    return date.toString(QStringLiteral("yyyy-MM-dd"));
}

QString IsoTimeText(const QTime& time) {
    return time.toString(QStringLiteral("HH:mm:ss"));
}

std::optional<QDate> ReadIsoDate(const QString& text) {
    const QDate date = QDate::fromString(text.left(10), QStringLiteral("yyyy-MM-dd"));
    if (!date.isValid())
        return std::nullopt;
    return date;
}

QString RegionalShortDateFormat(const QLocale& locale) {
    QString format = locale.dateFormat(QLocale::ShortFormat);
    if (!format.contains(QLatin1String("yyyy")))
        format.replace(QLatin1String("yy"), QLatin1String("yyyy"));
    return format;
}

QString RegionalShortDate(const QDate& date, const QLocale& locale) {
    return locale.toString(date, RegionalShortDateFormat(locale));
}

namespace {

// The order of day, month and year in the locale's short format, as "dMy", "Mdy" or "ydM"...
QString FieldOrder(const QLocale& locale) {
    QString order;
    for (const QChar c : locale.dateFormat(QLocale::ShortFormat)) {
        const QChar field =
            c == QLatin1Char('d') || c == QLatin1Char('M') || c == QLatin1Char('y') ? c : QChar();
        if (!field.isNull() && !order.contains(field))
            order.append(field);
    }
    return order.size() == 3 ? order : QStringLiteral("dMy");
}

// Typed dates are birth dates: a two-digit year takes the latest century that keeps the date
// from lying in the future ("27" is 1927 in 2026, never 2027).
QDate WithCentury(int twoDigitYear, int month, int day) {
    const QDate date(2000 + twoDigitYear, month, day);
    return date.isValid() && date > QDate::currentDate() ? date.addYears(-100) : date;
}

} // namespace

std::optional<QDate> ReadRegionalDate(const QString& text, const QLocale& locale) {
    static const QRegularExpression pattern(
        QStringLiteral(R"(^\s*(\d{1,4})\s*([./-])\s*(\d{1,2})\s*\2\s*(\d{1,4})\s*$)"));
    const QRegularExpressionMatch m = pattern.match(text);
    if (!m.hasMatch())
        return std::nullopt;
    const QString parts[3] = {m.captured(1), m.captured(3), m.captured(4)};
    QDate date;
    if (parts[0].size() == 4) {
        date = QDate(parts[0].toInt(), parts[1].toInt(), parts[2].toInt());
    } else {
        const QString order = FieldOrder(locale);
        int day = 0, month = 0, year = 0;
        bool twoDigitYear = false;
        for (int i = 0; i < 3; ++i) {
            // A year needs two or four digits; a day or month one or two.
            const bool isYear = order[i] == QLatin1Char('y');
            if (isYear ? (parts[i].size() != 2 && parts[i].size() != 4) : parts[i].size() > 2)
                return std::nullopt;
            if (isYear) {
                year = parts[i].toInt();
                twoDigitYear = parts[i].size() == 2;
            } else if (order[i] == QLatin1Char('d'))
                day = parts[i].toInt();
            else
                month = parts[i].toInt();
        }
        date = twoDigitYear ? WithCentury(year, month, day) : QDate(year, month, day);
    }
    if (!date.isValid())
        return std::nullopt;
    return date;
}

QString ReformatDateText(const QString& text, const QString& pattern, const QLocale& locale) {
    const std::optional<QDate> date = ReadRegionalDate(text, locale);
    return date ? date->toString(pattern) : text;
}

QString BirthDateText(const QDate& date) {
    return date.toString(QLatin1String(kBirthDateFormat));
}

namespace {

std::optional<QDate> Valid(const QDate& date) {
    return date.isValid() ? std::optional<QDate>(date) : std::nullopt;
}

// A locale's own short form as Qt writes it, with a two- or four-digit year, names of months
// included ("d MMM yyyy" of the C locale).
std::optional<QDate> ReadShortForm(const QString& text, const QLocale& locale) {
    const QString format = locale.dateFormat(QLocale::ShortFormat);
    for (const QString& f : {RegionalShortDateFormat(locale), format}) {
        const QDate date = locale.toDate(text, f);
        if (!date.isValid())
            continue;
        if (f.contains(QLatin1String("yyyy")))
            return date;
        return Valid(WithCentury(date.year() % 100, date.month(), date.day()));
    }
    return std::nullopt;
}

} // namespace

std::optional<QDate> ReadBirthDate(const QString& typed, const QLocale& locale) {
    static const QRegularExpression iso(QStringLiteral(R"(^(\d{4})-(\d{1,2})-(\d{1,2})$)"));
    static const QRegularExpression dotted(
        QStringLiteral(R"(^(\d{1,2})\s*\.\s*(\d{1,2})\s*\.\s*(\d{2}|\d{4})$)"));
    const QString text = typed.trimmed();
    if (text.isEmpty())
        return std::nullopt;
    if (const QRegularExpressionMatch m = iso.match(text); m.hasMatch())
        return Valid(QDate(m.captured(1).toInt(), m.captured(2).toInt(), m.captured(3).toInt()));
    // Dots are day.month.year whatever the locale: the stored form must read back unchanged.
    if (const QRegularExpressionMatch m = dotted.match(text); m.hasMatch()) {
        const int day = m.captured(1).toInt(), month = m.captured(2).toInt();
        const QString year = m.captured(3);
        return Valid(year.size() == 2 ? WithCentury(year.toInt(), month, day)
                                      : QDate(year.toInt(), month, day));
    }
    if (!text.contains(QLatin1Char('.'))) {
        if (const std::optional<QDate> numeric = ReadRegionalDate(text, locale))
            return numeric;
    }
    for (const QLocale& writer : {locale, QLocale::system(), QLocale::c()}) {
        if (const std::optional<QDate> date = ReadShortForm(text, writer))
            return date;
    }
    return std::nullopt;
}

QLocale InterfaceLocale(int language) {
    switch (language) {
    case 0:
        return QLocale(QLocale::German, QLocale::Germany);
    case 2:
        return QLocale(QLocale::Swedish, QLocale::Sweden);
    default:
        return QLocale(QLocale::English, QLocale::UnitedKingdom);
    }
}

} // namespace torvelle
