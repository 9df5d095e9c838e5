/*
 * Formats error and debug events as tab-separated text lines and appends them to one file per
 * kind. Both logging calls meet in append, which rotates a file that has grown too large and then
 * writes under the mutex. Whether collected_ is set and whether logsDir_ is empty decide if an
 * error entry is kept in memory, dropped or written.
 */
#include "core/Log.h"

#include <QDateTime>
#include <QDir>
#include <QFile>
#include <QFileInfo>
#include <QLocale>

namespace torvelle {

namespace {

QString EntryTimestamp() {
    const QLocale locale = QLocale::system();
    const QDateTime now = QDateTime::currentDateTime();
    return locale.toString(now.date(), QLocale::ShortFormat) + QLatin1Char(' ') +
           locale.toString(now.time(), QLocale::LongFormat);
}

// Entries are single lines, so a text that carries line breaks is folded onto one line.
QString OneLine(QString text) {
    // The pair has to go first: "a\r\nb" becomes "a | b", whereas replacing "\n" first would leave
    // the "\r" behind as an extra space.
    text.replace(QLatin1String("\r\n"), QLatin1String(" | "));
    text.replace(QLatin1Char('\n'), QLatin1String(" | "));
    text.replace(QLatin1Char('\r'), QLatin1Char(' '));
    // Tabs separate the fields of an entry, so one inside a text would shift the fields after it.
    text.replace(QLatin1Char('\t'), QLatin1Char(' '));
    return text;
}

} // namespace

QString RotationStamp() {
    return QDateTime::currentDateTime().toString(QStringLiteral("yyyyMMddHHmmss"));
}

Log::Log(QString logsDir, qint64 rotateAbove)
    : logsDir_(std::move(logsDir)), rotateAbove_(rotateAbove) {}

QString Log::errorLogPath() const {
    return logsDir_ + QStringLiteral("/Error.log");
}
QString Log::debugLogPath() const {
    return logsDir_ + QStringLiteral("/Debug.log");
}

Log::Log(CollectingTag) : rotateAbove_(0), collected_(std::make_unique<QList<Entry>>()) {}

QList<Log::Entry> Log::collected() const {
    QMutexLocker lock(&mutex_);
    return collected_ ? *collected_ : QList<Entry>();
}

void Log::LogError(qint32 number, const QString& description, const QString& location) {
    // Collected entries keep the raw texts, without time stamp or folding, so the caller can log
    // them later.
    if (collected_) {
        QMutexLocker lock(&mutex_);
        collected_->append({number, description, location});
        return;
    }
    append(QStringLiteral("Error.log"), QStringLiteral("error"),
           EntryTimestamp() + QLatin1Char('\t') + QString::number(number) + QLatin1Char('\t') +
               OneLine(description) + QLatin1Char('\t') + OneLine(location));
}

void Log::LogDebug(const QString& event, const QString& detail) {
    append(QStringLiteral("Debug.log"), QStringLiteral("debug"),
           EntryTimestamp() + QLatin1Char('\t') + OneLine(event) + QLatin1Char('\t') +
               OneLine(detail));
}

void Log::append(const QString& fileName, const QString& rotatedPrefix, const QString& line) {
    // A collecting log has no folder either, so its debug entries end here.
    if (logsDir_.isEmpty())
        return;
    // Held from the size check to the write, so that two threads sharing this log cannot both
    // rotate the file.
    QMutexLocker lock(&mutex_);
    QDir().mkpath(logsDir_);
    const QString path = logsDir_ + QLatin1Char('/') + fileName;
    const QFileInfo info(path);
    if (info.exists() && info.size() > rotateAbove_) {
        const QString rotated =
            logsDir_ + QLatin1Char('/') + rotatedPrefix + RotationStamp() + QStringLiteral(".log");
        // QFile::rename refuses to replace an existing file, which is what we want: a rotated
        // log is never overwritten; the entry then goes to the large file.
        QFile::rename(path, rotated);
    }
    QFile file(path);
    if (!file.open(QIODevice::Append | QIODevice::WriteOnly))
        return;
    file.write((line + QStringLiteral("\r\n")).toUtf8());
}

} // namespace torvelle
