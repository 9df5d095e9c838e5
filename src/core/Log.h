// The error log and the debug log: plain-text files in Logs/, rotated once they grow too big.
#pragma once

#include <QList>
#include <QMutex>
#include <QString>
#include <memory>

namespace torvelle {

class Log {
public:
    // logsDir is created on the first entry when missing. A file larger than rotateAbove bytes
    // is renamed with a time stamp before the next entry is written.
    explicit Log(QString logsDir, qint64 rotateAbove = 1000000);
    // A log that writes nothing: for a step whose failure has been logged already.
    static Log Discarding() { return Log(QString()); }
    // A log that keeps its entries in memory instead of writing them: for a step whose caller
    // decides afterwards what goes into the real log (one line for a file that is set aside).
    static Log Collecting() { return Log(CollectingTag{}); }

    struct Entry {
        qint32 number = 0;
        QString description;
        QString location;
    };
    // The error entries a collecting log has kept so far, oldest first; empty for other logs.
    QList<Entry> collected() const;

    // Never fails the caller: every failing step is skipped silently. Safe from any thread.
    void LogError(qint32 number, const QString& description, const QString& location);
    void LogDebug(const QString& event, const QString& detail);

    QString errorLogPath() const;
    QString debugLogPath() const;
    const QString& logsDir() const { return logsDir_; }

private:
    struct CollectingTag {};
    explicit Log(CollectingTag);
    void append(const QString& fileName, const QString& rotatedPrefix, const QString& line);

    QString logsDir_;
    qint64 rotateAbove_;
    mutable QMutex mutex_;
    std::unique_ptr<QList<Entry>> collected_;
};

// The local time stamp of a rotated log name: yyyyMMddHHmmss.
QString RotationStamp();

} // namespace torvelle
