// DCMTK's network log (oflog) as lines of text for the DICOM log windows, a copy of it into a
// file, and the saved log files of the service technician.
#pragma once

#include <QDateTime>
#include <QFile>
#include <QMutex>
#include <QObject>
#include <QStringList>
#include <memory>

namespace torvelle {

// Collects what the toolkit's network logger writes, from every thread, while it exists. Made
// once by main() and handed to the windows that show the log (the DICOM log window, the
// worklist, the print dialog). The toolkit's logger is process-wide, so one instance is enough.
class NetworkLog : public QObject {
    Q_OBJECT
public:
    // Normal: associations, requests and responses. Full: every negotiated parameter and data
    // set as well (what the worklist shows when it asks for everything).
    enum class Detail { Normal, Full };

    // backlog: the most recent lines kept for a window opened later.
    explicit NetworkLog(int backlog = 1000, QObject* parent = nullptr);
    ~NetworkLog() override;
    NetworkLog(const NetworkLog&) = delete;
    NetworkLog& operator=(const NetworkLog&) = delete;

    void setDetail(Detail detail);
    Detail detail() const { return detail_; }
    // The kept lines, oldest first.
    QStringList recentLines() const;

    // For the toolkit's appender: takes one logged line (any thread).
    void deliver(const QString& line);
    // The appender's link to this log, defined in the implementation.
    struct Attachment;

signals:
    // Emitted on the thread that logged; receivers in the window get it queued.
    void lineLogged(const QString& line);

private:
    std::shared_ptr<Attachment> attachment_;
    Detail detail_ = Detail::Normal;
    int backlog_;
    mutable QMutex mutex_;
    QStringList recent_;
};

// Copies every new line of the network log into a file while it exists (the worklist's
// Logs/DICOMWorklist.log when Worklist/Debug is 1). Write failures are skipped silently, as
// for the other logs.
class NetworkLogFile : public QObject {
    Q_OBJECT
public:
    NetworkLogFile(NetworkLog& log, const QString& path, QObject* parent = nullptr);

private:
    void append(const QString& line);
    QFile file_;
};

// "Log_" + year, day, month (day before month) + "_" + hhmmss + ".log".
QString DicomLogFileName(const QDateTime& when);

struct SavedDicomLog {
    QString path;  // the file written
    QString error; // empty when it worked
    bool ok() const { return error.isEmpty(); }
};

// Writes text and a closing CR LF as UTF-8 into dicomLogsDir/DicomLogFileName(when), creating
// the folder and replacing a file of the same name.
SavedDicomLog SaveDicomLog(const QString& dicomLogsDir, const QString& text, const QDateTime& when);

} // namespace torvelle
