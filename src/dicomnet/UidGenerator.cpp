// UIDs from random UUIDs: unique without coordination, as the "2.25." root prescribes.
#include "dicomnet/UidGenerator.h"

#include <QDateTime>
#include <QRandomGenerator>
#include <QUuid>

namespace torvelle {

namespace {

// Digits come out lowest first and are then appended in reverse. The largest value, 2^128 - 1, has
// 39 digits, so the buffer of 48 holds them all.
QString Decimal(unsigned __int128 value) {
    if (value == 0)
        return QStringLiteral("0");
    char digits[48];
    int n = 0;
    while (value > 0) {
        digits[n++] = static_cast<char>('0' + static_cast<int>(value % 10));
        value /= 10;
    }
    QString text;
    text.reserve(n);
    while (n > 0)
        text.append(QLatin1Char(digits[--n]));
    return text;
}

} // namespace

QString UidGenerator::newUid() const {
    if (root_.isEmpty()) {
        const QByteArray bytes = QUuid::createUuid().toRfc4122();
        unsigned __int128 value = 0;
        // The cast keeps a byte of 0x80 or more from being sign-extended, which would set all the
        // higher bits of value.
        for (char b : bytes)
            value = (value << 8) | static_cast<unsigned char>(b);
        return QStringLiteral("2.25.") + Decimal(value);
    }
    QString root = root_.trimmed();
    while (root.endsWith(QLatin1Char('.')))
        root.chop(1);
    // Clearing the top bit leaves at most 19 digits; with a 13-digit time and two dots, a root of
    // up to 30 characters stays uncut.
    const quint64 random = QRandomGenerator::system()->generate64() & 0x7FFFFFFFFFFFFFFFull;
    QString uid = root + QLatin1Char('.') + QString::number(QDateTime::currentMSecsSinceEpoch()) +
                  QLatin1Char('.') + QString::number(random == 0 ? 1 : random);
    if (uid.size() > 64) {
        uid.truncate(64);
        while (uid.endsWith(QLatin1Char('.')) || uid.endsWith(QLatin1Char('0')))
            uid.chop(1);
    }
    return uid;
}

} // namespace torvelle
