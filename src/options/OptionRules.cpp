// The options dialog's lists and field rules.
#include "options/OptionRules.h"

#include <QRegularExpression>
#include <QRegularExpressionValidator>
#include <cmath>
#include <limits>

namespace torvelle {

namespace {

// Built on the first call and shared afterwards. The pattern needs no anchors because
// QRegularExpressionValidator matches the whole input, and the lower bound of 0 lets the operator
// empty the field.
const QRegularExpression& PortPattern() {
    static const QRegularExpression pattern(QStringLiteral("[0-9]{0,%1}").arg(kPortLength));
    return pattern;
}

const QRegularExpression& PrinterNumberPattern() {
    static const QRegularExpression pattern(QStringLiteral("[0-9.]*"));
    return pattern;
}

} // namespace

// An entry counts only once its carriage return is found, so text after the last one is dropped:
// "A\r\nB\r\nC" gives A and B. A limit of 0 or less means no limit.
ListFill FillListFromText(const QString& text, int index, int limit) {
    ListFill fill;
    qsizetype start = 0;
    for (qsizetype cr = text.indexOf(QLatin1Char('\r')); cr >= 0;
         cr = text.indexOf(QLatin1Char('\r'), start)) {
        if (limit > 0 && fill.entries.size() >= limit)
            break;
        fill.entries << text.mid(start, cr - start);
        start = cr + 1;
        // The line feed is optional, so entries ended by a bare carriage return are split just the
        // same.
        if (start < text.size() && text[start] == QLatin1Char('\n'))
            ++start;
    }
    // Tested against the entries actually read: with a limit of 2, index 2 selects nothing even if
    // the text holds more.
    if (index >= 0 && index < fill.entries.size())
        fill.selected = index;
    return fill;
}

// The counterpart of FillListFromText: the last entry gets its line end too, or it would be lost
// on reading back. An entry that itself contains a carriage return would come back as two.
QString ListText(const QStringList& entries) {
    QString text;
    for (const QString& entry : entries)
        text += entry + QStringLiteral("\r\n");
    return text;
}

// The order is fixed: the position is what the settings store, and SopClassOfModality uses it as
// index. New entries belong at the end.
QStringList ModalityEntries() {
    return {QStringLiteral("CR"), QStringLiteral("CT"),  QStringLiteral("DR"),
            QStringLiteral("MR"), QStringLiteral("OT"),  QStringLiteral("SC"),
            QStringLiteral("US"), QStringLiteral("MPG2")};
}

std::optional<QString> SopClassOfModality(int index) {
    static const char* const kSopClasses[] = {
        "1.2.840.10008.5.1.4.1.1.1",   // CR
        "1.2.840.10008.5.1.4.1.1.2",   // CT
        "1.2.840.10008.5.1.4.1.1.1.1", // DR
        "1.2.840.10008.5.1.4.1.1.4",   // MR
        "1.2.840.10008.5.1.4.1.1.7",   // OT
        "1.2.840.10008.5.1.4.1.1.7",   // SC
        "1.2.840.10008.5.1.4.1.1.6.1", // US
    };
    // The table has seven rows for eight list entries, so index 7 (MPG2) gives nothing, as does a
    // negative index.
    if (index < 0 || index >= int(std::size(kSopClasses)))
        return std::nullopt;
    return QString::fromLatin1(kSopClasses[index]);
}

QStringList MonthEntries() {
    QStringList entries;
    for (int weeks = 1; weeks <= 6; ++weeks)
        entries << QString::number(weeks);
    return entries;
}

// The number is not held to the six list entries, so a 9 set by hand stays 9 when OK saves it;
// text such as "abc" gives 1.
int StudyDeleteFromText(const QString& text) {
    bool ok = false;
    const int weeks = text.trimmed().toInt(&ok);
    return ok ? weeks : 1;
}

QStringList VideoSizeEntries() {
    return {QStringLiteral("720x576"), QStringLiteral("720x480"), QStringLiteral("704x576"),
            QStringLiteral("640x480"), QStringLiteral("352x288")};
}

std::optional<QSize> ParseVideoSize(const QString& text) {
    const QStringList parts = text.split(QLatin1Char('x'));
    // Exactly one lower-case x must separate the numbers: "720 x 576" is read as 720 by 576, while
    // "720x576x2" has three parts and is refused.
    if (parts.size() != 2)
        return std::nullopt;
    bool okWidth = false, okHeight = false;
    const int width = parts[0].trimmed().toInt(&okWidth);
    const int height = parts[1].trimmed().toInt(&okHeight);
    if (!okWidth || !okHeight || width <= 0 || height <= 0)
        return std::nullopt;
    return QSize(width, height);
}

std::optional<int> FontSizeFromText(const QString& text) {
    bool ok = false;
    const double size = text.trimmed().toDouble(&ok);
    if (!ok || !std::isfinite(size))
        return std::nullopt;
    // Halves round away from zero, so "10.5" gives 11. The result must then fit 16 bits: 32767
    // passes and 32768 is refused.
    const long rounded = std::lround(size);
    if (rounded < std::numeric_limits<qint16>::min() ||
        rounded > std::numeric_limits<qint16>::max())
        return std::nullopt;
    return int(rounded);
}

// The parent owns the validator; with a null parent the caller has to delete it.
QValidator* NewPortValidator(QObject* parent) {
    return new QRegularExpressionValidator(PortPattern(), parent);
}

QValidator* NewPrinterNumberValidator(QObject* parent) {
    return new QRegularExpressionValidator(PrinterNumberPattern(), parent);
}

bool IsUsablePrinterName(const QString& trimmedName) {
    // The four backslashes shrink to two in the string and to one literal backslash in the
    // pattern, so the refused characters are semicolon, slash and backslash. The name must arrive
    // trimmed, since a name of spaces alone would pass.
    static const QRegularExpression forbidden(QStringLiteral("[;/\\\\]"));
    return !trimmedName.isEmpty() && !trimmedName.contains(forbidden);
}

} // namespace torvelle
