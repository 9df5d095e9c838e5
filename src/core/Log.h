// The error log and the debug log: plain-text files in Logs/, rotated once they grow too big.
#pragma once

#include <QMutex>
#include <QString>

namespace torvelle {

class Log {
public:
    // logsDir is created on the first entry when missing. A file larger than rotateAbove bytes
    // is renamed with a time stamp before the next entry is written.
    explicit Log(QString logsDir, qint64 rotateAbove = 1000000);
    // A log that writes nothing: for a step whose failure has been logged already.
    static Log Discarding() { return Log(QString()); }

    // Never fails the caller: every failing step is skipped silently. Safe from any thread.
    void LogError(qint32 number, const QString& description, const QString& location);
    void LogDebug(const QString& event, const QString& detail);

    QString errorLogPath() const;
    QString debugLogPath() const;
    const QString& logsDir() const { return logsDir_; }

private:
    void append(const QString& fileName, const QString& rotatedPrefix, const QString& line);

    QString logsDir_;
    qint64 rotateAbove_;
    QMutex mutex_;
};

// The local time stamp of a rotated log name: yyyyMMddHHmmss.
QString RotationStamp();

} // namespace torvelle
