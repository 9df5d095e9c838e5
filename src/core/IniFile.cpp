/*
 * Looks up one value by scanning an INI file from the top on each call; nothing is cached, so a
 * changed file takes effect at the next read.
 */
#include "core/IniFile.h"

#include <QFile>
#include <QStringDecoder>

namespace torvelle {

namespace {

QString DecodeIniText(const QByteArray& bytes) {
    // Files written on the scanner side are often Latin-1; take UTF-8 only when it is valid.
    QStringDecoder utf8(QStringDecoder::Utf8, QStringDecoder::Flag::Stateless);
    // Malformed UTF-8 sets the error flag, and the bytes are then read again as Latin-1, which
    // accepts any byte.
    QString text = utf8.decode(bytes);
    if (utf8.hasError())
        return QString::fromLatin1(bytes);
    if (text.startsWith(QChar(0xFEFF)))
        text.remove(0, 1);
    return text;
}

QString Unquote(QString value) {
    value = value.trimmed();
    // The size check keeps a lone quote from counting as both the opening and the closing one.
    if (value.size() >= 2 && ((value.front() == u'"' && value.back() == u'"') ||
                              (value.front() == u'\'' && value.back() == u'\'')))
        value = value.mid(1, value.size() - 2);
    return value;
}

} // namespace

QString ReadIniValue(const QString& section, const QString& key, const QString& defaultValue,
                     const QString& filePath, int bufferSize) {
    // One place is set aside as for a terminating null: 256 gives at most 255 characters, and 0 or
    // less gives an empty string.
    const int limit = bufferSize > 0 ? bufferSize - 1 : 0;
    QString result = defaultValue;
    QFile file(filePath);
    // INI files are a few hundred bytes; refusing huge ones keeps a stray file from stalling us.
    if (file.open(QIODevice::ReadOnly) && file.size() < 4 * 1024 * 1024) {
        const QString text = DecodeIniText(file.readAll());
        bool inSection = false;
        for (QStringView rawLine : QStringView(text).split(u'\n')) {
            const QStringView line = rawLine.trimmed();
            if (line.isEmpty() || line.front() == u';' || line.front() == u'#')
                continue;
            if (line.front() == u'[') {
                const qsizetype close = line.indexOf(u']');
                // For "[Main]" close is 5, so four characters are taken; without a bracket, -1
                // takes the rest of the line.
                const QStringView name = line.mid(1, close < 0 ? -1 : close - 1).trimmed();
                inSection = name.compare(section, Qt::CaseInsensitive) == 0;
                continue;
            }
            if (!inSection)
                continue;
            const qsizetype eq = line.indexOf(u'=');
            if (eq < 0 || line.left(eq).trimmed().compare(key, Qt::CaseInsensitive) != 0)
                continue;
            // The first match wins. Only the first '=' splits the line, so "a=b=c" gives "b=c".
            result = Unquote(line.mid(eq + 1).toString());
            break;
        }
    }
    // The limit applies to the default value as well.
    return result.left(limit);
}

} // namespace torvelle
